/*
 * Runs the Secret Service protector against a real keyring session, first alone, then under
 * WindowsHelloService, then under a whole VaultService. Sealed bytes live in the caller's hands or
 * the state file, while the key that opens them lives in the keyring under the data folder's path.
 * The last test therefore watches both places, the file and the keyring item, through each way of
 * ending quick unlock.
 */
#include "infrastructure/windows_hello/secret_service_protector.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "fakes/vault_service_fixture.hpp"

#include "infrastructure/result_code.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/windows_hello/hello_state.hpp"
#include "infrastructure/windows_hello/keyring_session.hpp"
#include "infrastructure/windows_hello/recording_consent_verifier.hpp"
#include "infrastructure/windows_hello/windows_hello_service.hpp"

namespace quillora {
namespace {

using testing::bytes_of;
using testing::code_of;
using testing::names_in;
using testing::RecordingConsentVerifier;
using testing::TempFolder;

// How many key items the keyring holds for `folder`, locked or not; -1 when it cannot be asked.
int keyring_items_for(const TempFolder& folder) {
  // The schema is built once and kept for the life of the process. Its one attribute is the data
  // folder's path, which is what tells one temporary folder's key from another's.
  static const SecretSchema* schema = secret_schema_new("com.quillora.desktop.WindowsHelloKey", SECRET_SCHEMA_NONE,
                                                        "data-folder", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  const std::string text = folder.path().string();
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  // A table made by g_hash_table_new frees neither keys nor values, so it only borrows these
  // strings: `text` has to outlive the search.
  g_hash_table_insert(attributes, const_cast<char*>("data-folder"), const_cast<char*>(text.c_str()));
  GError* error = nullptr;
  // SECRET_SEARCH_ALL asks for every match instead of the first, without which two leftover items
  // would count as one. No unlock flag is given, so locked items are listed without prompting.
  GList* items = secret_service_search_sync(nullptr, schema, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  const int count = error != nullptr ? -1 : static_cast<int>(g_list_length(items));
  if (error != nullptr) g_error_free(error);
  g_list_free_full(items, g_object_unref);
  return count;
}

// The keyring's protector, with sealing refused on demand, as when the user dismisses the keyring's
// unlock prompt.
class RefusingProtector final : public UnlockMaterialProtector {
 public:
  explicit RefusingProtector(const TempFolder& folder) : inner_(folder.path()) {}
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plaintext) override {
    // Refuses before the inner protector is reached, so a key item already in the keyring stays
    // there. Its later absence is then the service's doing.
    if (refuse_protect) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
    return inner_.protect(plaintext);
  }
  Result<SecretBytes> unprotect(std::span<const std::uint8_t> sealed) override { return inner_.unprotect(sealed); }
  Result<void> discard_key() override { return inner_.discard_key(); }

  bool refuse_protect = false;

 private:
  SecretServiceProtector inner_;
};

TEST(SecretServiceProtector, SealsUnderAKeyKeptInTheKeyring) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  TempFolder folder;
  const auto plaintext = bytes_of("{\"key\":[1,2,3]}");
  SecretServiceProtector protector(folder.path());
  const auto sealed = protector.protect(plaintext);
  ASSERT_EQ(code_of(sealed), "ok");
  // A seal is 29 bytes longer than its plaintext: the 15 bytes here give 1 + 12 + 15 + 16 = 44.
  // The leading byte is the format version, checked next.
  EXPECT_EQ(sealed->size(), 1 + 12 + plaintext.size() + 16);
  EXPECT_EQ(sealed->front(), 1);
  EXPECT_TRUE(names_in(folder.path()).empty());  // no key file beside the data

  // Another instance, as after a restart, finds the same key; each seal has its own nonce.
  SecretServiceProtector restarted(folder.path());
  const auto opened = restarted.unprotect(*sealed);
  ASSERT_EQ(code_of(opened), "ok");
  EXPECT_EQ(std::vector<std::uint8_t>(opened->begin(), opened->end()), plaintext);
  const auto second = restarted.protect(plaintext);
  ASSERT_EQ(code_of(second), "ok");
  EXPECT_NE(*second, *sealed);
  // The older instance opens a seal made by the newer one, so the second instance used the
  // existing key and did not replace it.
  EXPECT_EQ(code_of(protector.unprotect(*second)), "ok");
}

TEST(SecretServiceProtector, RefusesWhatItCannotOpen) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  TempFolder folder;
  TempFolder other_folder;
  SecretServiceProtector protector(folder.path());
  const auto sealed = protector.protect(bytes_of("material"));
  ASSERT_EQ(code_of(sealed), "ok");

  auto tampered = *sealed;
  // The 8 bytes of "material" make a seal of 1 + 12 + 8 + 16 = 37 bytes, so index 20 is inside it.
  // One flipped bit must give an error, not altered plaintext.
  tampered[20] ^= 1;
  EXPECT_EQ(code_of(protector.unprotect(tampered)), "WINDOWS_HELLO_UNAVAILABLE");
  auto other_version = *sealed;
  other_version[0] = 2;
  EXPECT_EQ(code_of(protector.unprotect(other_version)), "WINDOWS_HELLO_UNAVAILABLE");
  // An empty plaintext would seal to 29 bytes, so 28 is one short of the smallest possible seal
  // and has to be refused by length.
  EXPECT_EQ(code_of(protector.unprotect(std::vector<std::uint8_t>(sealed->begin(), sealed->begin() + 28))),
            "WINDOWS_HELLO_UNAVAILABLE");
  // Another data folder has no key of its own yet, and never opens this one's seals.
  EXPECT_EQ(code_of(SecretServiceProtector(other_folder.path()).unprotect(*sealed)), "WINDOWS_HELLO_UNAVAILABLE");
}

TEST(SecretServiceProtector, QuickUnlockRoundTripsThroughTheKeyring) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  TempFolder folder;
  // Only the consent is scripted here. The state file and the keyring are real, so what is loaded
  // below has been sealed, written, read back and opened.
  WindowsHelloService service(folder / kWindowsHelloStateFileName, std::make_shared<RecordingConsentVerifier>(),
                              std::make_shared<SecretServiceProtector>(folder.path()));
  Uuid id;
  id.bytes.fill(0x42);
  VaultKeyMaterial key;
  key.key.assign(32, 0x17);
  key.salt.assign(16, 0x05);
  key.memory_cost_kib = 65536;
  key.iterations = 3;
  key.parallelism = 1;
  ASSERT_EQ(code_of(service.enable(id, key)), "ok");
  ASSERT_EQ(code_of(service.verify_user("Confirma tu identidad para desbloquear Quillora")), "ok");
  const auto stored = service.load_unlock_material();
  ASSERT_EQ(code_of(stored), "ok");
  EXPECT_EQ(stored->vault_id, id);
  EXPECT_EQ(stored->key.key, key.key);
  EXPECT_EQ(stored->key.salt, key.salt);
  EXPECT_EQ(stored->key.memory_cost_kib, 65536u);
}

// No unlock material outlives quick unlock: turning it off, with the vault open or locked, and a
// master-password change whose refresh fails both take the keyring's key item with the state file.
TEST(SecretServiceProtector, EndingQuickUnlockDeletesTheKeyringItem) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  TempFolder folder;
  testing::VaultServiceFixture f;
  auto protector = std::make_shared<RefusingProtector>(folder);
  const auto state_path = folder / kWindowsHelloStateFileName;
  // The test keeps its own pointers to the service and the protector, so it can read the material
  // directly and switch the refusal on halfway.
  auto hello = std::make_shared<WindowsHelloService>(state_path, std::make_shared<RecordingConsentVerifier>(), protector);
  VaultService service{VaultServicePorts{f.repository, f.cipher, f.clipboard, f.transfer_cipher, f.file_dialogs,
                                         f.backups, f.storage, f.watcher, hello, f.utc_clock, f.monotonic_clock,
                                         f.random, f.hasher}};
  const std::string first = "first master password";
  const std::string second = "second master password";
  ASSERT_TRUE(service.create_vault(first));
  // Each round starts from a proven "on": the file exists and there is exactly one item. A count
  // of 1 also shows that earlier rounds left nothing behind.
  const auto turn_on = [&] {
    ASSERT_EQ(code_of(service.set_windows_hello_enabled(true)), "ok");
    ASSERT_TRUE(std::filesystem::exists(state_path));
    ASSERT_EQ(keyring_items_for(folder), 1);
  };

  turn_on();
  EXPECT_EQ(code_of(service.set_windows_hello_enabled(false)), "ok");
  EXPECT_FALSE(std::filesystem::exists(state_path));
  EXPECT_EQ(keyring_items_for(folder), 0) << "turned off with the vault open";

  turn_on();
  ASSERT_TRUE(service.lock_vault());
  EXPECT_EQ(code_of(service.set_windows_hello_enabled(false)), "ok");
  EXPECT_FALSE(std::filesystem::exists(state_path));
  EXPECT_EQ(keyring_items_for(folder), 0) << "turned off with the vault locked";

  // A change whose refresh works keeps quick unlock on, under the new key.
  ASSERT_TRUE(service.unlock_vault(first));
  turn_on();
  ASSERT_EQ(code_of(service.change_master_password(first, second, second)), "ok");
  // Still one item, not two: resealing under the new master key leaves no second key item for the
  // folder.
  EXPECT_EQ(keyring_items_for(folder), 1);
  ASSERT_EQ(code_of(hello->load_unlock_material()), "ok");

  // A change whose refresh fails ends it: the material left holds the old key.
  ASSERT_TRUE(service.unlock_vault(second));
  // Switched on only now, since turn_on and the first password change both need sealing to work.
  protector->refuse_protect = true;
  EXPECT_EQ(code_of(service.change_master_password(second, first, first)), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_FALSE(std::filesystem::exists(state_path));
  EXPECT_EQ(keyring_items_for(folder), 0) << "after the password change";
}

}  // namespace
}  // namespace quillora
