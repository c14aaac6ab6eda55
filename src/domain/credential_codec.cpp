#include "domain/credential_codec.hpp"

#include <algorithm>
#include <array>

#include "domain/json_fields.hpp"
#include "support/json/json_record.hpp"

namespace quillora {
namespace {

constexpr auto& kPolicy = json::kStoredCredentialPolicy;

constexpr std::string_view kTags[] = {"web", "bankCard", "secureNote"};
constexpr std::string_view kDataKeys[] = {"type", "fields"};
constexpr std::string_view kWebKeys[] = {"url", "username", "password", "passwordHistory", "description", "folderId"};
constexpr std::string_view kBankCardKeys[] = {"cardholderName", "cardNumber", "expiration", "cvv", "pin"};
constexpr std::string_view kSecureNoteKeys[] = {"content", "folderId"};
constexpr std::string_view kHistoryKeys[] = {"id", "password", "changedAt"};

void write_folder_id(json::SecretWriter& w, const std::optional<Uuid>& folder_id) {
  if (folder_id) {
    w.string(folder_id->text().view());
  } else {
    w.null();
  }
}

void write_fields(json::SecretWriter& w, const WebCredentialData& web) {
  w.begin_object();
  w.key("url").string(web.url.view());
  w.key("username").string(web.username.view());
  w.key("password").string(web.password.view());
  w.key("passwordHistory").begin_array();
  for (const PasswordHistoryEntry& entry : web.password_history) {
    w.begin_object();
    w.key("id").string(entry.id.text().view());
    w.key("password").string(entry.password.view());
    w.key("changedAt").string(entry.changed_at.file_text().view());
    w.end_object();
  }
  w.end_array();
  w.key("description").string(web.description.view());
  w.key("folderId");
  write_folder_id(w, web.folder_id);
  w.end_object();
}

void write_fields(json::SecretWriter& w, const BankCardData& card) {
  w.begin_object();
  w.key("cardholderName").string(card.cardholder_name.view());
  w.key("cardNumber").string(card.card_number.view());
  w.key("expiration").string(card.expiration.view());
  w.key("cvv").string(card.cvv.view());
  w.key("pin").string(card.pin.view());
  w.end_object();
}

void write_fields(json::SecretWriter& w, const SecureNoteData& note) {
  w.begin_object();
  w.key("content").string(note.content.view());
  w.key("folderId");
  write_folder_id(w, note.folder_id);
  w.end_object();
}

json::ReadResult<WebCredentialData> read_web(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kWebKeys, kPolicy));
  WebCredentialData web;
  QUILLORA_JSON_TRY(record.required(0, web.url, json::read_string));
  QUILLORA_JSON_TRY(record.required(1, web.username, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, web.password, json::read_string));
  QUILLORA_JSON_TRY(record.optional(3, web.password_history, json::array_of(read_password_history_entry)));
  QUILLORA_JSON_TRY(record.optional(4, web.description, json::read_string));
  QUILLORA_JSON_TRY(record.optional(5, web.folder_id, json::nullable(read_uuid)));
  return web;
}

json::ReadResult<BankCardData> read_bank_card(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kBankCardKeys, kPolicy));
  BankCardData card;
  QUILLORA_JSON_TRY(record.required(0, card.cardholder_name, json::read_string));
  QUILLORA_JSON_TRY(record.required(1, card.card_number, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, card.expiration, json::read_string));
  QUILLORA_JSON_TRY(record.required(3, card.cvv, json::read_string));
  QUILLORA_JSON_TRY(record.required(4, card.pin, json::read_string));
  return card;
}

json::ReadResult<SecureNoteData> read_secure_note(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kSecureNoteKeys, kPolicy));
  SecureNoteData note;
  QUILLORA_JSON_TRY(record.required(0, note.content, json::read_string));
  QUILLORA_JSON_TRY(record.optional(1, note.folder_id, json::nullable(read_uuid)));
  return note;
}

// The value of `type`: one of the tags as a string, or an object whose one key is a tag with the
// value null (the unit-variant form of a tagged union).
json::ReadResult<CredentialKind> read_tag(json::Value& value) {
  if (const json::Object* members = value.if_object()) {
    // In a stored credential a repeated key counts once, so {"web":null,"web":null} is {"web":null}.
    const bool one_key = !members->empty() && std::all_of(members->begin(), members->end(), [&](const json::Member& m) {
      return m.key == members->front().key;
    });
    if (one_key && members->back().value.is_null()) {
      for (std::size_t i = 0; i < std::size(kTags); ++i) {
        if (members->front().key == kTags[i]) return static_cast<CredentialKind>(i);
      }
      return std::unexpected(json::unknown_variant(members->front().key, kTags, members->front().key_offset));
    }
    return std::unexpected(json::invalid_type(value, "a credential kind"));
  }
  QUILLORA_JSON_TRY_ASSIGN(index, json::read_variant(value, kTags));
  return static_cast<CredentialKind>(index);
}

json::ReadResult<CredentialData> read_fields(CredentialKind kind, json::Value& value) {
  switch (kind) {
    case CredentialKind::Web: {
      QUILLORA_JSON_TRY_ASSIGN(web, read_web(value));
      return CredentialData(std::move(web));
    }
    case CredentialKind::BankCard: {
      QUILLORA_JSON_TRY_ASSIGN(card, read_bank_card(value));
      return CredentialData(std::move(card));
    }
    case CredentialKind::SecureNote: break;
  }
  QUILLORA_JSON_TRY_ASSIGN(note, read_secure_note(value));
  return CredentialData(std::move(note));
}

}  // namespace

void write_credential(json::SecretWriter& w, const Credential& credential) {
  w.begin_object();
  w.key("id").string(credential.id.text().view());
  w.key("name").string(credential.name.view());
  w.key("data").begin_object();
  w.key("type").string(credential_kind_tag(credential.kind()));
  w.key("fields");
  std::visit([&](const auto& fields) { write_fields(w, fields); }, credential.data);
  w.end_object();
  w.key("favorite").boolean(credential.favorite);
  w.key("createdAt").string(credential.created_at.file_text().view());
  w.key("updatedAt").string(credential.updated_at.file_text().view());
  w.end_object();
}

json::ReadResult<CredentialData> read_credential_data(json::Value& value) {
  if (json::Array* items = value.if_array()) {
    // The positional form is exactly [tag, record]; the tag is a plain string here.
    if (items->size() != 2) {
      return std::unexpected(json::invalid_length(items->size(), "2 elements", value.offset()));
    }
    QUILLORA_JSON_TRY_ASSIGN(index, json::read_variant((*items)[0], kTags));
    return read_fields(static_cast<CredentialKind>(index), (*items)[1]);
  }
  constexpr json::RecordPolicy kObjectOnly{kPolicy.duplicate_keys, kPolicy.unknown_keys, json::PositionalForm::Refuse};
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kDataKeys, kObjectOnly, "credential data"));
  json::Value* type = record.get(0);
  if (type == nullptr) return std::unexpected(record.missing(0));
  json::Value* fields = record.get(1);
  if (fields == nullptr) return std::unexpected(record.missing(1));
  QUILLORA_JSON_TRY_ASSIGN(kind, read_tag(*type));
  return read_fields(kind, *fields);
}

json::ReadResult<PasswordHistoryEntry> read_password_history_entry(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kHistoryKeys, kPolicy));
  PasswordHistoryEntry entry;
  QUILLORA_JSON_TRY(record.required(0, entry.id, read_uuid));
  QUILLORA_JSON_TRY(record.required(1, entry.password, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, entry.changed_at, read_utc_instant));
  return entry;
}

}  // namespace quillora
