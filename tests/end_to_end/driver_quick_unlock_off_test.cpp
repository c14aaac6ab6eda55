// Turning quick unlock off through the command driver, with the vault open and locked: the stored
// material goes in both cases, and only the settings answer that follows needs an open vault.
// The driver's desktop has no keyring, so the state file is laid down by hand, as an earlier run on a
// desktop with one would have left it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "end_to_end/driver_process.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DriverProcess;

constexpr const char* kPassword = "correct horse battery staple";
constexpr const char* kLocked = R"({"error":{"code":"VAULT_LOCKED","message":"La bóveda está bloqueada."}})";
constexpr const char* kUnavailable =
    R"({"error":{"code":"WINDOWS_HELLO_UNAVAILABLE","message":"Windows Hello no está disponible o no está )"
    R"(configurado en este dispositivo."}})";
constexpr const char* kSettingsOff =
    R"({"ok":{"allowCredentialSharing":false,"clipboardTtlSeconds":45,"allowOneDriveSync":false,)"
    R"("useWindowsHello":false,"shareSessionActive":false,"shareSessionExpiresAt":null}})";
constexpr const char* kTurnOff = R"({"command":"set_windows_hello_enabled","args":{"request":{"enabled":false}}})";
constexpr const char* kTurnOn = R"({"command":"set_windows_hello_enabled","args":{"request":{"enabled":true}}})";

TEST(DriverQuickUnlock, TurningOffRemovesTheMaterialEvenWhenTheVaultIsLocked) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const fs::path state_file = data_dir / "windows-hello.json";
  DriverProcess driver(QUILLORA_COMMAND_DRIVER, data_dir);
  const std::string unlock =
      std::string(R"({"command":"unlock_vault","args":{"request":{"masterPassword":")") + kPassword + R"("}}})";
  ASSERT_TRUE(driver.call(std::string(R"({"command":"create_vault","args":{"request":{"masterPassword":")") +
                          kPassword + R"("}}})")
                  .starts_with(R"({"ok":{"session":)"));
  bool unlocked = true;

  struct Row {
    const char* what;
    bool vault_open;
    bool state_before;
    const char* input;
    const char* answer;
    bool state_after;
  };
  const Row rows[] = {
      {"off, locked, material kept", false, true, kTurnOff, kLocked, false},
      {"off, locked, nothing kept", false, false, kTurnOff, kLocked, false},
      {"on, locked: nothing changes", false, true, kTurnOn, kLocked, true},
      {"off, open, material kept", true, true, kTurnOff, kSettingsOff, false},
      {"off, open, nothing kept", true, false, kTurnOff, kSettingsOff, false},
      {"on, open, no consent here", true, false, kTurnOn, kUnavailable, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.vault_open != unlocked) {
      const std::string answer = driver.call(row.vault_open ? unlock : R"({"command":"lock_vault"})");
      ASSERT_TRUE(answer.starts_with(R"({"ok":)")) << answer;
      unlocked = row.vault_open;
    }
    fs::remove(state_file);
    if (row.state_before) {
      std::ofstream(state_file) << R"({"vaultId":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","protectedContext":"AQID",)"
                                   R"("helloUsesSinceMaster":0})";
    }
    EXPECT_EQ(driver.call(row.input), row.answer);
    EXPECT_EQ(fs::exists(state_file), row.state_after);
  }
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
