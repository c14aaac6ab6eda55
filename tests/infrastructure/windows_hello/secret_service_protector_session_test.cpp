#include "infrastructure/windows_hello/secret_service_protector.hpp"

#include <gtest/gtest.h>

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

TEST(SecretServiceProtector, SealsUnderAKeyKeptInTheKeyring) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  TempFolder folder;
  const auto plaintext = bytes_of("{\"key\":[1,2,3]}");
  SecretServiceProtector protector(folder.path());
  const auto sealed = protector.protect(plaintext);
  ASSERT_EQ(code_of(sealed), "ok");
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
  tampered[20] ^= 1;
  EXPECT_EQ(code_of(protector.unprotect(tampered)), "WINDOWS_HELLO_UNAVAILABLE");
  auto other_version = *sealed;
  other_version[0] = 2;
  EXPECT_EQ(code_of(protector.unprotect(other_version)), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_EQ(code_of(protector.unprotect(std::vector<std::uint8_t>(sealed->begin(), sealed->begin() + 28))),
            "WINDOWS_HELLO_UNAVAILABLE");
  // Another data folder has no key of its own yet, and never opens this one's seals.
  EXPECT_EQ(code_of(SecretServiceProtector(other_folder.path()).unprotect(*sealed)), "WINDOWS_HELLO_UNAVAILABLE");
}

TEST(SecretServiceProtector, QuickUnlockRoundTripsThroughTheKeyring) {
  QUILLORA_REQUIRE_KEYRING_SESSION();
  TempFolder folder;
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

}  // namespace
}  // namespace quillora
