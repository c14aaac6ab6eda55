/*
 * Writes a credential as JSON and reads back its data part, which is one of three records chosen
 * by a tag. write_credential picks a write_fields overload by the variant's alternative, while
 * read_credential_data accepts an object or a [tag, record] array, settles the kind and hands the
 * record to read_fields. The key tables tie the readers together: a key's position is both the
 * index their lambdas branch on and its bit in the mask given to check. A refused value is held
 * until the rest has been read, whereas a fault in the text ends the reading at once.
 */
#include "domain/credential_codec.hpp"

#include <algorithm>
#include <array>

#include "domain/json_fields.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_text_reader.hpp"

namespace quillora {
namespace {

constexpr auto& kPolicy = json::kStoredCredentialPolicy;

// The order must follow CredentialKind's enumerators, because the readers cast an index into this
// table straight to that type.
constexpr std::string_view kTags[] = {"web", "bankCard", "secureNote"};
constexpr std::string_view kDataKeys[] = {"type", "fields"};
// The order is part of the format, since a positional array is matched by it. Moving a key also
// means changing the case numbers and the required mask in read_web.
constexpr std::string_view kWebKeys[] = {"url", "username", "password", "passwordHistory", "description", "folderId"};
constexpr std::string_view kBankCardKeys[] = {"cardholderName", "cardNumber", "expiration", "cvv", "pin"};
constexpr std::string_view kSecureNoteKeys[] = {"content", "folderId"};
constexpr std::string_view kHistoryKeys[] = {"id", "password", "changedAt"};

// The caller has already written the key, so a value must follow on both branches. An identifier's
// text is hex digits and hyphens, which JSON does not escape, hence plain_string.
template <class W>
void write_folder_id(W& w, const std::optional<Uuid>& folder_id) {
  if (folder_id) {
    w.plain_string(folder_id->text().view());
  } else {
    w.null();
  }
}

// The keys are spelled out here apart from kWebKeys, and nothing at compile time ties the two, so
// a renamed key has to change in both places.
template <class W>
void write_fields(W& w, const WebCredentialData& web) {
  w.begin_object();
  w.key("url").string(web.url.view());
  w.key("username").string(web.username.view());
  w.key("password").string(web.password.view());
  w.key("passwordHistory").begin_array();
  for (const PasswordHistoryEntry& entry : web.password_history) {
    w.begin_object();
    w.key("id").plain_string(entry.id.text().view());
    w.key("password").string(entry.password.view());
    w.key("changedAt").plain_string(entry.changed_at.file_text().view());
    w.end_object();
  }
  w.end_array();
  w.key("description").string(web.description.view());
  w.key("folderId");
  write_folder_id(w, web.folder_id);
  w.end_object();
}

template <class W>
void write_fields(W& w, const BankCardData& card) {
  w.begin_object();
  w.key("cardholderName").string(card.cardholder_name.view());
  w.key("cardNumber").string(card.card_number.view());
  w.key("expiration").string(card.expiration.view());
  w.key("cvv").string(card.cvv.view());
  w.key("pin").string(card.pin.view());
  w.end_object();
}

template <class W>
void write_fields(W& w, const SecureNoteData& note) {
  w.begin_object();
  w.key("content").string(note.content.view());
  w.key("folderId");
  write_folder_id(w, note.folder_id);
  w.end_object();
}

// A field that is a folder's identifier or null.
json::ReadStatus read_folder_id(json::TextReader& in, std::optional<Uuid>& folder_id) {
  // Null has to be tried first, because uuid_value refuses it.
  if (in.null()) {
    // Clears what an earlier repeat of the key may have stored: with "folderId" given first as an
    // identifier and then as null, the folder ends up absent.
    folder_id.reset();
    return {};
  }
  return json::store(folder_id, uuid_value(in));
}

json::ReadStatus read_password_history_entry(json::TextReader& in, PasswordHistoryEntry& entry) {
  json::RecordReading record(kHistoryKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(entry.id, uuid_value(in));
      case 1: return json::store(entry.password, json::string_value(in));
      default: return json::store(entry.changed_at, utc_instant_value(in));
    }
  }));
  // Bits 0 to 2 are all set, so an entry lacking its id, password or changedAt is refused.
  return record.check(0b111);
}

json::ReadStatus read_web(json::TextReader& in, WebCredentialData& web) {
  json::RecordReading record(kWebKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(web.url, json::string_value(in));
      case 1: return json::store(web.username, json::string_value(in));
      case 2: return json::store(web.password, json::string_value(in));
      case 3: return read_password_history(in, web.password_history);
      case 4: return json::store(web.description, json::string_value(in));
      default: return read_folder_id(in, web.folder_id);
    }
  }));
  // Bits 3 to 5 are clear, so a record without passwordHistory, description or folderId is
  // accepted and those members keep the values they had in the fresh WebCredentialData.
  return record.check(0b000111);  // url, username, password
}

json::ReadStatus read_bank_card(json::TextReader& in, BankCardData& card) {
  json::RecordReading record(kBankCardKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    switch (index) {
      case 0: return json::store(card.cardholder_name, json::string_value(in));
      case 1: return json::store(card.card_number, json::string_value(in));
      case 2: return json::store(card.expiration, json::string_value(in));
      case 3: return json::store(card.cvv, json::string_value(in));
      default: return json::store(card.pin, json::string_value(in));
    }
  }));
  // All five bits are set: a card with no PIN must still carry the key "pin", for instance with an
  // empty string.
  return record.check(0b11111);
}

json::ReadStatus read_secure_note(json::TextReader& in, SecureNoteData& note) {
  json::RecordReading record(kSecureNoteKeys, kPolicy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    if (index == 0) return json::store(note.content, json::string_value(in));
    return read_folder_id(in, note.folder_id);
  }));
  return record.check(0b01);  // content
}

// The value of `type`: one of the tags as a string, or an object whose one key is a tag with the
// value null (the unit-variant form of a tagged union).
json::ReadResult<CredentialKind> read_tag(json::TextReader& in) {
  if (in.next_kind() != json::Kind::Object) {
    // Any kind of value but an object comes here, and variant_index refuses what is not one of the
    // tags.
    QUILLORA_JSON_TRY_ASSIGN(index, json::variant_index(in, kTags));
    return static_cast<CredentialKind>(index);
  }
  // Taken before the object is entered, so that a refusal of the whole value points at its start
  // and not at a key inside it.
  const std::size_t offset = in.next_offset();
  QUILLORA_JSON_TRY(in.enter());
  // In a stored credential a repeated key counts once, so {"web":null,"web":null} is {"web":null}.
  std::string first_key;
  std::size_t first_offset = 0;
  bool any = false;
  bool one_key = true;
  bool last_null = false;
  for (;;) {
    std::string_view key;
    std::size_t key_offset = 0;
    QUILLORA_JSON_TRY_ASSIGN(more, in.next_key(key, key_offset));
    if (!more) break;
    if (!any) {
      first_key = key;
      first_offset = key_offset;
      any = true;
    } else if (key != first_key) {
      one_key = false;
    }
    // Overwritten on each pass, so the later value decides: {"web":1,"web":null} is accepted and
    // {"web":null,"web":1} is refused.
    last_null = in.null();
    if (!last_null) QUILLORA_JSON_TRY(in.skip());
  }
  // An empty object, two different keys or a last value other than null is refused as the wrong
  // type, even if the keys are tags. {"web":null,"bankCard":null} ends here with one_key false.
  if (!any || !one_key || !last_null) {
    return std::unexpected(json::invalid_type(json::Value::object({}, offset), "a credential kind"));
  }
  for (std::size_t i = 0; i < std::size(kTags); ++i) {
    if (first_key == kTags[i]) return static_cast<CredentialKind>(i);
  }
  // The shape was right but the key is no tag, as in {"x":null}, so the refusal names the key and
  // points at its first occurrence.
  return std::unexpected(json::unknown_variant(first_key, kTags, first_offset));
}

// The fields record of a credential of `kind`, read into a fresh variant of that kind.
json::ReadStatus read_fields(CredentialKind kind, json::TextReader& in, CredentialData& data) {
  switch (kind) {
    case CredentialKind::Web: return read_web(in, data.emplace<WebCredentialData>());
    case CredentialKind::BankCard: return read_bank_card(in, data.emplace<BankCardData>());
    // Leaves the switch for the return below, so that every path out of the function returns a
    // status.
    case CredentialKind::SecureNote: break;
  }
  return read_secure_note(in, data.emplace<SecureNoteData>());
}

// The positional form of `data`: exactly [tag, record], the tag a plain string.
json::ReadStatus read_tag_and_fields(json::TextReader& in, CredentialData& data) {
  const std::size_t offset = in.next_offset();
  QUILLORA_JSON_TRY(in.enter());
  std::size_t count = 0;
  std::optional<CredentialKind> kind;
  std::optional<json::ReadError> tag_refusal;
  std::optional<json::ReadError> fields_refusal;
  for (;; ++count) {
    QUILLORA_JSON_TRY_ASSIGN(more, in.next_element());
    if (!more) break;
    json::ReadStatus element;
    if (count == 0) {
      auto index = json::variant_index(in, kTags);
      if (index) {
        kind = static_cast<CredentialKind>(*index);
      } else {
        element = std::unexpected(std::move(index.error()));
      }
    } else if (count == 1 && kind) {
      element = read_fields(*kind, in, data);
    } else {
      // Passes over elements beyond the second, and also the second when the tag was refused,
      // since there is then no kind to read it as.
      element = in.skip();
    }
    // A fault means the text itself cannot be read further, so it is answered now. A mere refusal
    // is kept, and the loop goes on to count the elements and check the remaining text.
    if (in.fault()) return std::unexpected(*in.fault());
    if (!element) (count == 0 ? tag_refusal : fields_refusal) = std::move(element.error());
  }
  // The length is judged ahead of the kept refusals: [5] is refused for having 1 element, not for
  // its tag.
  if (count != 2) return std::unexpected(json::invalid_length(count, "2 elements", offset));
  if (tag_refusal) return std::unexpected(std::move(*tag_refusal));
  if (fields_refusal) return std::unexpected(std::move(*fields_refusal));
  return {};
}

}  // namespace

template <class Out>
void write_credential(json::BasicWriter<Out>& w, const Credential& credential) {
  w.begin_object();
  w.key("id").plain_string(credential.id.text().view());
  w.key("name").string(credential.name.view());
  w.key("data").begin_object();
  // Written before "fields" so that read_credential_data knows the kind when it reaches the record
  // and needs no second reading.
  w.key("type").string(credential_kind_tag(credential.kind()));
  w.key("fields");
  std::visit([&](const auto& fields) { write_fields(w, fields); }, credential.data);
  w.end_object();
  w.key("favorite").boolean(credential.favorite);
  w.key("createdAt").plain_string(credential.created_at.file_text().view());
  w.key("updatedAt").plain_string(credential.updated_at.file_text().view());
  w.end_object();
}

// These match the extern template declarations in the header. A writer with another output needs a
// line in both, or its calls will not link.
template void write_credential(json::BasicWriter<SecretString>&, const Credential&);
template void write_credential(json::BasicWriter<json::ByteCount>&, const Credential&);
template void write_credential(json::BasicWriter<json::SpanOutput>&, const Credential&);

json::ReadStatus read_password_history(json::TextReader& in, std::vector<PasswordHistoryEntry>& history) {
  // A repeated "passwordHistory" key calls this again on the same list, and the later array must
  // replace the earlier one, not add to it.
  history.clear();
  if (in.string_texts() == json::StringTexts::CheckedOnly) {
    // Only judged: every entry read into one, so that no list is made for each credential.
    PasswordHistoryEntry entry;
    return json::read_array(in, [&] { return read_password_history_entry(in, entry); });
  }
  return json::read_array(in, [&] {
    // Done at the first entry, so that an empty array allocates nothing. It sets no limit: a
    // longer list is still read and grows the vector.
    if (history.empty()) history.reserve(PASSWORD_HISTORY_LIMIT);  // the most a saved vault holds
    return read_password_history_entry(in, history.emplace_back());
  });
}

json::ReadStatus read_credential_data(json::TextReader& in, CredentialData& data) {
  if (in.next_kind() == json::Kind::Array) return read_tag_and_fields(in, data);
  // Arrays have already gone to read_tag_and_fields, which demands exactly two elements, so the
  // record reader must not accept a positional form of its own.
  constexpr json::RecordPolicy kObjectOnly{kPolicy.duplicate_keys, kPolicy.unknown_keys, json::PositionalForm::Refuse};
  json::RecordReading record(kDataKeys, kObjectOnly, "credential data");
  // Plain values with flags rather than optionals: g++ 12 misreports an optional enum as uninitialised.
  CredentialKind kind{};     // of the last `type`, when it reads (has_kind)
  bool has_kind = false;
  CredentialKind read_as{};  // the kind the last `fields` was read as, when it was (fields_read)
  bool fields_read = false;
  std::size_t fields_offset = 0;
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> json::ReadStatus {
    if (index == 0) {
      // Cleared before the tag is read, because a refused tag returns early from the next
      // statement. A "fields" that follows is then skipped and not read as the kind of an earlier
      // "type".
      has_kind = false;
      QUILLORA_JSON_TRY_ASSIGN(tag, read_tag(in));
      kind = tag;
      has_kind = true;
      return {};
    }
    // Noted before the value is consumed, as it is where a second reading would have to start.
    fields_offset = in.next_offset();
    fields_read = has_kind;
    read_as = kind;
    if (!has_kind) return in.skip();
    return read_fields(kind, in, data);
  }));
  if (const auto& refused = record.opening_refusal()) return std::unexpected(*refused);
  // Missing keys are answered before refused values, and a refused "type" before "fields",
  // whatever their order in the text.
  if (!record.has(0)) return std::unexpected(record.missing(0));
  if (!record.has(1)) return std::unexpected(record.missing(1));
  if (const json::ReadError* refused = record.refusal_of(0)) return std::unexpected(*refused);
  // The first reading stands only if it used the final kind. With type "web", then fields, then
  // type "bankCard", read_as is Web and kind is BankCard, so both the data and any refusal from
  // that reading are dropped.
  if (fields_read && read_as == kind) {
    if (const json::ReadError* refused = record.refusal_of(1)) return std::unexpected(*refused);
    return {};
  }
  // `fields` came before its `type`, or a later `type` named another kind: the fields are read again,
  // from the text already checked, as the type says.
  json::TextReader again(in.text().substr(fields_offset - in.base_offset()), in.max_depth(), fields_offset,
                         in.string_texts());
  // read_fields emplaces a new alternative, so nothing stored by an earlier reading under another
  // kind survives.
  return read_fields(kind, again, data);
}


}  // namespace quillora
