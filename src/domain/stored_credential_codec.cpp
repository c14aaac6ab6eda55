#include "domain/stored_credential_codec.hpp"

#include "domain/credential_codec.hpp"
#include "domain/json_fields.hpp"
#include "support/json/json_record.hpp"

namespace quillora {
namespace {

constexpr auto& kPolicy = json::kStoredCredentialPolicy;

constexpr std::string_view kCurrentKeys[] = {"id", "name", "data", "favorite", "createdAt", "updatedAt"};
constexpr std::string_view kLegacyKeys[] = {"id",          "name",     "url",      "username",  "password", "passwordHistory",
                                            "description", "folderId", "favorite", "createdAt", "updatedAt"};

json::ReadResult<Credential> read_current(json::Value& element) {
  constexpr json::RecordPolicy kObjectOnly{kPolicy.duplicate_keys, kPolicy.unknown_keys, json::PositionalForm::Refuse};
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(element, kCurrentKeys, kObjectOnly));
  Credential credential;
  QUILLORA_JSON_TRY(record.required(0, credential.id, read_uuid));
  QUILLORA_JSON_TRY(record.required(1, credential.name, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, credential.data, read_credential_data));
  QUILLORA_JSON_TRY(record.required(3, credential.favorite, json::read_bool));
  QUILLORA_JSON_TRY(record.required(4, credential.created_at, read_utc_instant));
  QUILLORA_JSON_TRY(record.required(5, credential.updated_at, read_utc_instant));
  return credential;
}

json::ReadResult<Credential> read_legacy(json::Value& element) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(element, kLegacyKeys, kPolicy, "a credential"));
  Credential credential;
  WebCredentialData web;
  QUILLORA_JSON_TRY(record.required(0, credential.id, read_uuid));
  QUILLORA_JSON_TRY(record.required(1, credential.name, json::read_string));
  QUILLORA_JSON_TRY(record.optional(2, web.url, json::read_string));
  QUILLORA_JSON_TRY(record.optional(3, web.username, json::read_string));
  QUILLORA_JSON_TRY(record.required(4, web.password, json::read_string));
  QUILLORA_JSON_TRY(record.optional(5, web.password_history, json::array_of(read_password_history_entry)));
  QUILLORA_JSON_TRY(record.optional(6, web.description, json::read_string));
  QUILLORA_JSON_TRY(record.optional(7, web.folder_id, json::nullable(read_uuid)));
  QUILLORA_JSON_TRY(record.required(8, credential.favorite, json::read_bool));
  QUILLORA_JSON_TRY(record.required(9, credential.created_at, read_utc_instant));
  QUILLORA_JSON_TRY(record.required(10, credential.updated_at, read_utc_instant));
  credential.data = std::move(web);
  return credential;
}

}  // namespace

json::ReadResult<Credential> read_credential_wire(json::Value& element) {
  if (element.find("data") != nullptr) return read_current(element);
  return read_legacy(element);
}

}  // namespace quillora
