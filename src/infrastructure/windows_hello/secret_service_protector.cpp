/*
 * Seals and opens byte strings with AES-256-GCM under a key held in the user's keyring, one key
 * per data folder. protect looks the key up, makes and stores one when none of the right length is
 * found, then writes version, nonce and ciphertext into one buffer. unprotect checks that layout,
 * fetches the same key and opens the rest. discard_key deletes the key, after which earlier sealed
 * forms no longer open. The folder text set at construction selects the keyring item in all three,
 * and keyring or cipher failures come back as WindowsHelloUnavailable.
 */
#include "infrastructure/windows_hello/secret_service_protector.hpp"

#include <libsecret/secret.h>

#include <array>
#include <mutex>
#include <optional>
#include <string_view>

#include "infrastructure/crypto/crypto_primitives.hpp"

namespace quillora {
namespace {

constexpr std::uint8_t kSealedFormVersion = 1;
// Authenticated with each seal but not stored in it. Opening needs exactly the same text, so
// changing it makes all material sealed earlier unreadable.
constexpr std::string_view kAssociatedData = "com.quillora.desktop windows-hello unlock material 1";
constexpr const char* kKeyLabel = "Quillora quick unlock key";
constexpr const char* kFolderAttribute = "data-folder";

const SecretSchema* key_schema() {
  // Built once, on the first call, and kept for the life of the process; the static makes
  // concurrent first calls wait for one result.
  static const SecretSchema* schema = secret_schema_new(
      "com.quillora.desktop.WindowsHelloKey", SECRET_SCHEMA_NONE, kFolderAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING,
      nullptr);
  return schema;
}

// Two seals at once must not both make a key: the later would replace the key of the earlier. A
// discard takes it too, so it never runs between a seal's lookup and its store.
std::mutex& key_creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

AppError unavailable() { return AppError(AppErrorKind::WindowsHelloUnavailable); }

// The lookup table that names a folder's key item. The table has no free functions and borrows
// both strings, so the folder string must outlive this object.
class Attributes {
 public:
  explicit Attributes(const std::string& folder) : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>(kFolderAttribute), const_cast<char*>(folder.c_str()));
  }
  ~Attributes() { g_hash_table_unref(table_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  GHashTable* get() const noexcept { return table_; }

 private:
  GHashTable* table_;
};

// The key in the keyring: nothing when there is none; an error when the keyring cannot be asked.
Result<std::optional<SecretBytes>> look_up_key(const std::string& folder) {
  Attributes attributes(folder);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookupv_binary_sync(key_schema(), attributes.get(), nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
    if (value != nullptr) secret_value_unref(value);
    return std::unexpected(unavailable());
  }
  // No value and no error means the keyring answered but holds no such item. protect then makes a
  // key, whereas on an error it must not.
  if (value == nullptr) return std::optional<SecretBytes>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // The bytes belong to the value, so they are copied before it is released.
  SecretBytes key(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
  secret_value_unref(value);  // libsecret keeps secrets in memory it wipes itself
  return std::optional<SecretBytes>(std::move(key));
}

bool store_key(const std::string& folder, const SecretBytes& key) {
  Attributes attributes(folder);
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(key.data()), static_cast<gssize>(key.size()), "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_storev_binary_sync(key_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                             kKeyLabel, value, nullptr, &error);
  secret_value_unref(value);
  if (error != nullptr) g_error_free(error);
  // Only the returned flag decides the outcome; the error is freed without being read.
  return stored == TRUE;
}

// Deletes every item of the folder's key. Searching for all items and unlocking them first reaches
// items in a locked collection too, which a plain clear would pass over.
bool delete_keys(const std::string& folder) {
  Attributes attributes(folder);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(nullptr, key_schema(), attributes.get(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK),
                                            nullptr, &error);
  if (error != nullptr) {
    g_error_free(error);
    g_list_free_full(items, g_object_unref);
    return false;
  }
  // No matching item leaves this true, so deleting an absent key succeeds. One failed deletion
  // makes the result false, but the loop still tries the remaining items.
  bool deleted = true;
  for (GList* item = items; item != nullptr; item = item->next) {
    if (!secret_item_delete_sync(SECRET_ITEM(item->data), nullptr, &error)) deleted = false;
    // GLib calls expect an empty error on entry, so it is cleared before the next item reuses it.
    if (error != nullptr) g_clear_error(&error);
  }
  g_list_free_full(items, g_object_unref);
  return deleted;
}

crypto::Bytes associated_data() {
  return crypto::Bytes(reinterpret_cast<const std::uint8_t*>(kAssociatedData.data()), kAssociatedData.size());
}

}  // namespace

SecretServiceProtector::SecretServiceProtector(const std::filesystem::path& data_folder,
                                               std::shared_ptr<RandomSource> random)
    : random_(std::move(random)) {
  // Attribute values travel as D-Bus strings, which must be UTF-8.
  gchar* text = g_utf8_make_valid(data_folder.c_str(), -1);
  data_folder_text_ = text;
  g_free(text);
}

Result<std::vector<std::uint8_t>> SecretServiceProtector::protect(std::span<const std::uint8_t> plaintext) {
  SecretBytes key;
  {
    std::lock_guard lock(key_creation_mutex());
    auto existing = look_up_key(data_folder_text_);
    // A keyring that cannot be asked ends the seal here. Making a new key instead could replace
    // one that existing sealed material still needs.
    if (!existing) return std::unexpected(std::move(existing.error()));
    // A stored key of another length is treated like a missing one and replaced.
    if (*existing && (*existing)->size() == crypto::AES_256_KEY_LEN) {
      key = std::move(**existing);
    } else {
      key.resize(crypto::AES_256_KEY_LEN);
      random_->fill(key);
      // The key is stored before anything is sealed with it, so no sealed form is returned whose
      // key was never saved.
      if (!store_key(data_folder_text_, key)) return std::unexpected(unavailable());
    }
  }
  std::array<std::uint8_t, crypto::AES_GCM_NONCE_LEN> nonce{};
  // The key is reused across seals, so each needs a fresh nonce: repeating one under the same key
  // breaks GCM's secrecy and authentication.
  random_->fill(nonce);
  auto sealed = crypto::aes_256_gcm_seal(key, nonce, associated_data(), plaintext);
  if (!sealed) return std::unexpected(unavailable());
  std::vector<std::uint8_t> out;
  // One version byte, 12 of nonce, then ciphertext and 16-byte tag: 100 bytes of plaintext give 1
  // + 12 + 116 = 129.
  out.reserve(1 + nonce.size() + sealed->size());
  out.push_back(kSealedFormVersion);
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

Result<SecretBytes> SecretServiceProtector::unprotect(std::span<const std::uint8_t> sealed) {
  // The shortest valid form is 1 + 12 + 16 = 29 bytes, which holds an empty plaintext. Checking
  // this first keeps both subspan calls below within bounds.
  if (sealed.size() < 1 + crypto::AES_GCM_NONCE_LEN + crypto::AES_GCM_TAG_LEN || sealed[0] != kSealedFormVersion) {
    return std::unexpected(unavailable());
  }
  auto key = look_up_key(data_folder_text_);
  // Opening never creates a key, since a new one could not open what an earlier one sealed.
  if (!key || !*key) return std::unexpected(unavailable());
  const auto nonce = sealed.subspan(1, crypto::AES_GCM_NONCE_LEN);
  auto plaintext = crypto::aes_256_gcm_open(**key, nonce, associated_data(), sealed.subspan(1 + nonce.size()));
  if (!plaintext) return std::unexpected(unavailable());
  return std::move(*plaintext);
}

Result<void> SecretServiceProtector::discard_key() {
  std::lock_guard lock(key_creation_mutex());
  if (!delete_keys(data_folder_text_)) return std::unexpected(unavailable());
  return {};
}

}  // namespace quillora
