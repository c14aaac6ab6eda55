/*
 * Decodes the JSON of a create or update credential request into the record for its kind, then
 * converts that record into the use case's input. decode_tagged reads the tag, for_kind turns it
 * into a concrete record type, and that type's kFields table and read_field do the rest for both
 * the object and the array form. A failure returns at once, so the caller gets either a complete
 * request or the first error. The conversion functions run on a decoded request and consume it by
 * moving its texts out.
 */
#include "interface/desktop/dto/credential_requests.hpp"

#include <span>
#include <string>
#include <utility>

namespace quillora::dto {

namespace {

// ---- decoding --------------------------------------------------------------------------------------

// "struct variant CreateCredentialRequest::Web with 7 elements"
template <RequestObject V>
std::string variant_description() {
  // Name and count both come from the record, so the message follows kFields when a field is
  // added. CreateSecureNoteRequest gives "struct variant CreateCredentialRequest::SecureNote with
  // 4 elements".
  return "struct variant " + std::string(V::kTypeName) + " with " + std::to_string(V::kFields.size()) + " elements";
}

// The kind's fields from the array elements after the tag. Only `description` and `folderId` may be
// left off (FieldPresence::Optional); the first other field without an element ends the decoding.
template <RequestObject V>
Decoded<V> decode_variant_elements(std::span<json::Value> items) {
  static constexpr auto kFields = V::kFields;
  V out;
  // Walks the fields rather than the elements, so a gap is reported at the field that needed a
  // value. For a web create with 4 elements after the tag, indices 0 to 3 are read, 4
  // (description) and 5 (folderId) are passed over, and 6 (favorite) fails with length 6, not 4.
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (i >= items.size()) {
      // OptionalInObject is not skipped here: the update's password, cardNumber, cvv and pin need
      // an element in the array form, which can be null.
      if (kFields[i].presence == FieldPresence::Optional) continue;
      return std::unexpected(invalid_length(i, variant_description<V>()));
    }
    if (auto status = V::read_field(out, i, items[i]); !status) return std::unexpected(std::move(status.error()));
  }
  // Checked after the loop, so a bad element among the known fields is reported before any
  // surplus. A web create has 7 fields, so 8 elements after the tag fail as length 8.
  if (items.size() > kFields.size()) {
    return std::unexpected(invalid_length(items.size(), std::to_string(kFields.size()) + " elements in sequence"));
  }
  return out;
}

// Calls `decode.template operator()<V>()` with V the alternative of Request's variant for `kind`.
template <class Request, class Decode>
Decoded<Request> for_kind(CredentialRequestKind kind, Decode&& decode) {
  using Fields = decltype(Request::fields);
  // The positions 0, 1 and 2 tie the tag to the variant order; reordering a variant without the
  // enum would decode one kind with another kind's fields. The kind is known only at run time
  // while V is a compile-time type, so each branch instantiates its own call, all returning
  // Decoded<Request>. SecureNote takes the final return.
  switch (kind) {
    case CredentialRequestKind::Web: return decode.template operator()<std::variant_alternative_t<0, Fields>>();
    case CredentialRequestKind::BankCard: return decode.template operator()<std::variant_alternative_t<1, Fields>>();
    case CredentialRequestKind::SecureNote: break;
  }
  return decode.template operator()<std::variant_alternative_t<2, Fields>>();
}

// Tries the object form, then the array form, and refuses any other value at the end. Both forms
// settle the tag before touching a field, because it decides which field table applies.
template <class Request>
Decoded<Request> decode_tagged(json::Value& value) {
  if (json::Object* object = value.if_object()) {
    // The tag before any field: a repeated "type" counts by its later value, like every key.
    const json::Value* tag = nullptr;
    // There is no break on a match: {"type":"web","type":"bankCard"} leaves the pointer at the
    // second member, so card fields are read.
    for (const json::Member& member : *object) {
      if (member.key == "type") tag = &member.value;
    }
    if (tag == nullptr) return std::unexpected(missing_field("type"));
    auto kind = read_credential_request_kind(*tag);
    if (!kind) return std::unexpected(std::move(kind.error()));
    return for_kind<Request>(*kind, [&]<class V>() -> Decoded<Request> {
      // The whole object is passed on, tag included. No kFields table lists "type", so it is
      // skipped like other unknown keys.
      auto fields = decode_request_object<V>(*object);
      if (!fields) return std::unexpected(std::move(fields.error()));
      // The record's type alone selects the variant alternative, which works because the three
      // types are distinct.
      return Request{std::move(*fields)};
    });
  }
  if (json::Array* items = value.if_array()) {
    // Must come before front(), which is undefined on an empty array.
    if (items->empty()) return std::unexpected(missing_field("type"));
    auto kind = read_credential_request_kind(items->front());
    if (!kind) return std::unexpected(std::move(kind.error()));
    return for_kind<Request>(*kind, [&]<class V>() -> Decoded<Request> {
      // With the tag dropped, index 0 is the first field, so ["web"] leaves an empty span and
      // fails with length 0.
      auto fields = decode_variant_elements<V>(std::span(*items).subspan(1));
      if (!fields) return std::unexpected(std::move(fields.error()));
      return Request{std::move(*fields)};
    });
  }
  return std::unexpected(invalid_type(value, "internally tagged enum " + std::string(Request::kTypeName)));
}

// ---- into the inputs -------------------------------------------------------------------------------

// Identifiers are no secrets: the use cases take them as plain texts.
std::string plain(SecretString&& text) {
  // The copy comes before the clear because the view reads the secret's own buffer. The result is
  // an ordinary std::string, which is not wiped on release.
  std::string out(text.view());
  text.clear();
  return out;
}

// Absent stays absent, while a present empty text becomes a present empty string. Moving the
// contained value selects the overload above.
std::optional<std::string> plain(std::optional<SecretString>&& text) {
  if (!text) return std::nullopt;
  return plain(std::move(*text));
}

}  // namespace

// Each read_field decodes one field by its index in kFields; the engine never passes another index.

DecodeStatus CreateWebCredentialRequest::read_field(CreateWebCredentialRequest& out, std::size_t index,
                                                    json::Value& value) {
  // Case numbers are positions in kFields, so the table and this switch must change together. The
  // texts share one type: swapping username and password in only one of the two places would
  // compile and store each in the other's member. The default is index 6, favorite.
  switch (index) {
    case 0: return assign(out.name, read_text(value));
    case 1: return assign(out.url, read_text(value));
    case 2: return assign(out.username, read_text(value));
    case 3: return assign(out.password, read_text(value));
    case 4: return assign(out.description, read_text(value));
    case 5: return assign(out.folder_id, read_optional_text(value));
    default: return assign(out.favorite, read_boolean(value));
  }
}

DecodeStatus CreateBankCardRequest::read_field(CreateBankCardRequest& out, std::size_t index, json::Value& value) {
  // A new card must bring its number, cvv and pin, since they go through read_text;
  // UpdateBankCardRequest reads the same three with read_optional_text.
  switch (index) {
    case 0: return assign(out.name, read_text(value));
    case 1: return assign(out.cardholder_name, read_text(value));
    case 2: return assign(out.card_number, read_text(value));
    case 3: return assign(out.expiration, read_text(value));
    case 4: return assign(out.cvv, read_text(value));
    case 5: return assign(out.pin, read_text(value));
    default: return assign(out.favorite, read_boolean(value));
  }
}

DecodeStatus CreateSecureNoteRequest::read_field(CreateSecureNoteRequest& out, std::size_t index,
                                                 json::Value& value) {
  switch (index) {
    case 0: return assign(out.name, read_text(value));
    case 1: return assign(out.content, read_text(value));
    case 2: return assign(out.folder_id, read_optional_text(value));
    default: return assign(out.favorite, read_boolean(value));
  }
}

DecodeStatus UpdateWebCredentialRequest::read_field(UpdateWebCredentialRequest& out, std::size_t index,
                                                    json::Value& value) {
  // credentialId takes index 0, so the shared fields sit one place further on than in the create
  // record: name is 1 and favorite is 7. An absent password stays distinct from one sent as empty
  // text.
  switch (index) {
    case 0: return assign(out.credential_id, read_text(value));
    case 1: return assign(out.name, read_text(value));
    case 2: return assign(out.url, read_text(value));
    case 3: return assign(out.username, read_text(value));
    case 4: return assign(out.password, read_optional_text(value));
    case 5: return assign(out.description, read_text(value));
    case 6: return assign(out.folder_id, read_optional_text(value));
    default: return assign(out.favorite, read_boolean(value));
  }
}

DecodeStatus UpdateBankCardRequest::read_field(UpdateBankCardRequest& out, std::size_t index, json::Value& value) {
  switch (index) {
    case 0: return assign(out.credential_id, read_text(value));
    case 1: return assign(out.name, read_text(value));
    case 2: return assign(out.cardholder_name, read_text(value));
    case 3: return assign(out.card_number, read_optional_text(value));
    case 4: return assign(out.expiration, read_text(value));
    case 5: return assign(out.cvv, read_optional_text(value));
    case 6: return assign(out.pin, read_optional_text(value));
    default: return assign(out.favorite, read_boolean(value));
  }
}

DecodeStatus UpdateSecureNoteRequest::read_field(UpdateSecureNoteRequest& out, std::size_t index,
                                                 json::Value& value) {
  // content goes through read_text, so a note update has to send it, unlike the web password or
  // the card secrets.
  switch (index) {
    case 0: return assign(out.credential_id, read_text(value));
    case 1: return assign(out.name, read_text(value));
    case 2: return assign(out.content, read_text(value));
    case 3: return assign(out.folder_id, read_optional_text(value));
    default: return assign(out.favorite, read_boolean(value));
  }
}

Decoded<CreateCredentialRequest> CreateCredentialRequest::decode(json::Value& value) {
  return decode_tagged<CreateCredentialRequest>(value);
}

Decoded<UpdateCredentialRequest> UpdateCredentialRequest::decode(json::Value& value) {
  return decode_tagged<UpdateCredentialRequest>(value);
}

// The request is taken by value and visited as an lvalue, so each overload gets a reference to the
// stored record and can move its texts out. std::visit needs an overload for each alternative; a
// kind added to the variant without one here does not compile.
CreateCredentialInput into_create_credential_input(CreateCredentialRequest request) {
  struct Into {
    CreateCredentialInput operator()(CreateWebCredentialRequest& r) const {
      // The braces fill the input by position, so this order must match the members of
      // WebCredentialInput; two swapped texts of the same type would go unnoticed by the compiler.
      return WebCredentialInput{std::move(r.name),        std::move(r.url),          std::move(r.username),
                                std::move(r.password),    std::move(r.description),  plain(std::move(r.folder_id)),
                                r.favorite};
    }
    CreateCredentialInput operator()(CreateBankCardRequest& r) const {
      return BankCardInput{std::move(r.name), std::move(r.cardholder_name), std::move(r.card_number),
                           std::move(r.expiration), std::move(r.cvv), std::move(r.pin), r.favorite};
    }
    CreateCredentialInput operator()(CreateSecureNoteRequest& r) const {
      return SecureNoteInput{std::move(r.name), std::move(r.content), plain(std::move(r.folder_id)), r.favorite};
    }
  };
  return std::visit(Into{}, request.fields);
}

UpdateCredentialInput into_update_credential_input(UpdateCredentialRequest request) {
  struct Into {
    UpdateCredentialInput operator()(UpdateWebCredentialRequest& r) const {
      // The password moves over as an optional, so an absent one reaches the update still absent.
      // Only the two identifiers become plain strings.
      return WebCredentialUpdate{plain(std::move(r.credential_id)), std::move(r.name),     std::move(r.url),
                                 std::move(r.username),             std::move(r.password), std::move(r.description),
                                 plain(std::move(r.folder_id)),     r.favorite};
    }
    UpdateCredentialInput operator()(UpdateBankCardRequest& r) const {
      // Each card secret keeps its own presence: a request with just a new pin gives an empty
      // card_number, an empty cvv and the pin text.
      return BankCardUpdate{plain(std::move(r.credential_id)), std::move(r.name), std::move(r.cardholder_name),
                            std::move(r.card_number), std::move(r.expiration), std::move(r.cvv), std::move(r.pin),
                            r.favorite};
    }
    UpdateCredentialInput operator()(UpdateSecureNoteRequest& r) const {
      return SecureNoteUpdate{plain(std::move(r.credential_id)), std::move(r.name), std::move(r.content),
                              plain(std::move(r.folder_id)), r.favorite};
    }
  };
  return std::visit(Into{}, request.fields);
}

}  // namespace quillora::dto
