#pragma once
// The ways an open vault's session ends, for tests of what each leaves behind: the lock command, the
// close of the main window and a change of the master password, each with the master password that
// opens the vault after it.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "application/use_cases/vault_service.hpp"
#include "fakes/vault_service_fixture.hpp"

namespace quillora::testing {

struct SessionEnd {
  const char* what;
  std::function<void(VaultService&)> end;
  std::string_view password_after;
};

inline constexpr std::string_view kChangedMasterPassword = "a brand new passphrase";

inline const std::vector<SessionEnd>& session_ends() {
  static const std::vector<SessionEnd> ends = {
      {"the lock command", [](VaultService& s) { EXPECT_TRUE(s.lock_vault()); }, VaultServiceFixture::kPassword},
      {"the close", [](VaultService& s) { s.lock_on_exit(); }, VaultServiceFixture::kPassword},
      {"a master-password change",
       [](VaultService& s) {
         EXPECT_TRUE(s.change_master_password(VaultServiceFixture::kPassword, kChangedMasterPassword,
                                              kChangedMasterPassword));
       },
       kChangedMasterPassword},
  };
  return ends;
}

}  // namespace quillora::testing
