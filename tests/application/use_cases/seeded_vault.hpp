#pragma once
// Puts a vault of a test's making into an unlocked session without going through the credential use
// cases: the vault is locked, its file rewritten under the same key with the test's changes (one
// generation on, as a save would write it), and unlocked again. The fakes' call logs are cleared afterwards, so a test counts only its own calls.

#include <gtest/gtest.h>

#include <functional>

#include "fakes/vault_service_fixture.hpp"

namespace quillora::testing {

inline void seed_vault(VaultServiceFixture& f, const std::function<void(Vault&)>& edit) {
  if (!f.folder->vault_file) f.create_unlocked();
  ASSERT_TRUE(f.service.lock_vault());
  Vault vault = f.saved_vault();
  edit(vault);
  ++vault.generation;  // as a save writes it: above the copies of the vault before it
  auto opened = f.cipher->open_with_password(*f.folder->vault_file, VaultServiceFixture::kPassword);
  ASSERT_TRUE(opened);
  f.folder->vault_file = *f.cipher->seal(vault, opened->key);
  ASSERT_TRUE(f.service.unlock_vault(VaultServiceFixture::kPassword));
  f.cipher->clear_calls();
  f.repository->clear_calls();
  f.clipboard->clear_calls();
  f.windows_hello->clear_calls();
}

inline Credential web_credential(VaultServiceFixture& f, std::string_view name, std::string_view url,
                                 std::string_view username, std::string_view password) {
  return Credential::new_web(*f.random, *f.utc_clock, SecretString(name), SecretString(url), SecretString(username),
                             SecretString(password), SecretString("notes"), std::nullopt, false);
}

inline Credential bank_card(VaultServiceFixture& f, std::string_view name, std::string_view cardholder,
                            std::string_view number, std::string_view cvv, std::string_view pin) {
  return Credential::new_bank_card(*f.random, *f.utc_clock, SecretString(name), SecretString(cardholder),
                                   SecretString(number), SecretString("08/29"), SecretString(cvv), SecretString(pin),
                                   false);
}

inline Credential secure_note(VaultServiceFixture& f, std::string_view name, std::string_view content) {
  return Credential::new_secure_note(*f.random, *f.utc_clock, SecretString(name), SecretString(content), std::nullopt,
                                     false);
}

}  // namespace quillora::testing
