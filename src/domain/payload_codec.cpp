#include "domain/payload_codec.hpp"

#include <optional>
#include <vector>

#include "domain/credential_codec.hpp"
#include "domain/json_fields.hpp"
#include "domain/stored_credential_codec.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

constexpr auto& kPolicy = json::kStoredRecordPolicy;

constexpr std::string_view kVaultKeys[] = {"id",       "payloadVersion", "createdAt", "updatedAt",
                                           "settings", "profile",        "folders",   "credentials"};
constexpr std::string_view kSettingsKeys[] = {"allowCredentialSharing", "clipboardTtlSeconds", "allowOnedriveSync"};
constexpr std::string_view kProfileKeys[] = {"name", "email", "avatarDataUrl"};
constexpr std::string_view kFolderKeys[] = {"id", "name", "createdAt", "updatedAt"};

// Room for the whole text at once; a growing secret buffer would leave a wiped copy per doubling.
std::size_t estimated_size(const Vault& vault) {
  std::size_t size = 1024 + vault.folders.size() * 160;
  for (const Credential& credential : vault.credentials) {
    size += 400 + credential.name.size();
    if (const auto* web = std::get_if<WebCredentialData>(&credential.data)) {
      size += web->url.size() + web->username.size() + web->password.size() + web->description.size() +
              web->password_history.size() * 130;
      for (const auto& entry : web->password_history) size += entry.password.size();
    } else if (const auto* note = std::get_if<SecureNoteData>(&credential.data)) {
      size += note->content.size() * 2;
    }
  }
  return size;
}

json::ReadResult<VaultSettings> read_settings(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kSettingsKeys, kPolicy));
  VaultSettings settings;
  QUILLORA_JSON_TRY(record.optional(0, settings.allow_credential_sharing, json::read_bool));
  QUILLORA_JSON_TRY(record.optional(1, settings.clipboard_ttl_seconds, json::read_integer<std::uint64_t>));
  QUILLORA_JSON_TRY(record.optional(2, settings.allow_onedrive_sync, json::read_bool));
  return settings;
}

json::ReadResult<UserProfile> read_profile(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kProfileKeys, kPolicy));
  UserProfile profile;
  QUILLORA_JSON_TRY(record.optional(0, profile.name, json::read_string));
  QUILLORA_JSON_TRY(record.optional(1, profile.email, json::read_string));
  QUILLORA_JSON_TRY(record.optional(2, profile.avatar_data_url, json::nullable(json::read_string)));
  return profile;
}

json::ReadResult<VaultFolder> read_folder(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kFolderKeys, kPolicy));
  VaultFolder folder;
  QUILLORA_JSON_TRY(record.required(0, folder.id, read_uuid));
  QUILLORA_JSON_TRY(record.required(1, folder.name, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, folder.created_at, read_utc_instant));
  QUILLORA_JSON_TRY(record.required(3, folder.updated_at, read_utc_instant));
  return folder;
}

// The credentials, read one element at a time while the text is parsed (json::StreamedArray), so the
// tree of a large vault never holds them all. Reading stops at the first refused element, as reading
// the array afterwards would; that refusal is answered only when the vault record reaches the
// credentials, so every other key of the vault is still checked first, in the same order.
class StreamedCredentials {
 public:
  void take(json::Value& element) {
    if (refusal_) return;
    auto credential = read_credential_wire(element);
    if (!credential) {
      refusal_ = std::move(credential.error());
      return;
    }
    credentials_.push_back(std::move(*credential));
  }

  // The reader of the vault's `credentials` value. An array there is the streamed one, emptied as it
  // was read: the vault record refuses a repeated key, and the parser streams exactly the array that
  // the record finds under the key or at its position.
  json::ReadResult<std::vector<Credential>> read(json::Value& value) {
    if (value.if_array() == nullptr) return json::array_of(read_credential_wire)(value);  // refused as usual
    if (refusal_) return std::unexpected(std::move(*refusal_));
    return std::move(credentials_);
  }

 private:
  std::vector<Credential> credentials_;
  std::optional<json::ReadError> refusal_;
};

json::ReadResult<Vault> read_vault(json::Value& value, StreamedCredentials& credentials) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kVaultKeys, kPolicy));
  Vault vault;
  QUILLORA_JSON_TRY(record.required(0, vault.id, read_uuid));
  QUILLORA_JSON_TRY(record.required(1, vault.payload_version, json::read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.required(2, vault.created_at, read_utc_instant));
  QUILLORA_JSON_TRY(record.required(3, vault.updated_at, read_utc_instant));
  QUILLORA_JSON_TRY(record.optional(4, vault.settings, read_settings));
  QUILLORA_JSON_TRY(record.optional(5, vault.profile, read_profile));
  QUILLORA_JSON_TRY(record.optional(6, vault.folders, json::array_of(read_folder)));
  QUILLORA_JSON_TRY(
      record.required(7, vault.credentials, [&](json::Value& list) { return credentials.read(list); }));
  return vault;
}

}  // namespace

SecretString serialize_vault_payload(const Vault& vault) {
  json::SecretWriter w;
  w.reserve(estimated_size(vault));
  w.begin_object();
  w.key("id").string(vault.id.text().view());
  w.key("payloadVersion").unsigned_integer(vault.payload_version);
  w.key("createdAt").string(vault.created_at.file_text().view());
  w.key("updatedAt").string(vault.updated_at.file_text().view());
  w.key("settings").begin_object();
  w.key("allowCredentialSharing").boolean(vault.settings.allow_credential_sharing);
  w.key("clipboardTtlSeconds").unsigned_integer(vault.settings.clipboard_ttl_seconds);
  w.key("allowOnedriveSync").boolean(vault.settings.allow_onedrive_sync);
  w.end_object();
  w.key("profile").begin_object();
  w.key("name").string(vault.profile.name.view());
  w.key("email").string(vault.profile.email.view());
  w.key("avatarDataUrl");
  if (vault.profile.avatar_data_url) {
    w.string(vault.profile.avatar_data_url->view());
  } else {
    w.null();
  }
  w.end_object();
  w.key("folders").begin_array();
  for (const VaultFolder& folder : vault.folders) {
    w.begin_object();
    w.key("id").string(folder.id.text().view());
    w.key("name").string(folder.name.view());
    w.key("createdAt").string(folder.created_at.file_text().view());
    w.key("updatedAt").string(folder.updated_at.file_text().view());
    w.end_object();
  }
  w.end_array();
  w.key("credentials").begin_array();
  for (const Credential& credential : vault.credentials) write_credential(w, credential);
  w.end_array();
  w.end_object();
  return w.take();
}

json::ReadResult<Vault> parse_vault_payload(std::string_view plaintext) {
  StreamedCredentials credentials;
  const json::StreamedArray streamed{kVaultKeys[7], 7, [&](json::Value& element) { credentials.take(element); }};
  QUILLORA_JSON_TRY_ASSIGN(tree, json::parse(plaintext, streamed));
  return read_vault(tree, credentials);
}

json::ReadResult<Vault> parse_vault_payload(std::span<const std::uint8_t> plaintext) {
  return parse_vault_payload(std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
}

}  // namespace quillora
