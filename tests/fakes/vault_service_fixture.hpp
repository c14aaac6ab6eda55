/*
 * Wires a real service to fakes that the test holds too, so a test can prepare a fake or look into
 * it while the service runs. Members initialise in the order written: the fakes, then the folder's
 * link to the clock, then the service over them all. A test creates a vault, acts through the
 * service and compares the result with what the folder holds.
 */
#pragma once
// A VaultService on in-memory fakes of every port, for use-case tests.

#include <memory>

#include "application/use_cases/vault_service.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_file_dialogs.hpp"
#include "fakes/fake_random_source.hpp"
#include "fakes/fake_sha256_hasher.hpp"
#include "fakes/fake_storage.hpp"
#include "fakes/fake_transfer_cipher.hpp"
#include "fakes/fake_vault_cipher.hpp"
#include "fakes/fake_windows_hello.hpp"

namespace quillora::testing {

struct VaultServiceFixture {
  // The repository, the backups and the storage locator share this one folder, so all three work
  // on the same fake disk. It must stay above them, as their initialisers use it.
  std::shared_ptr<FakeVaultFolder> folder = std::make_shared<FakeVaultFolder>();
  std::shared_ptr<FakeVaultRepository> repository = std::make_shared<FakeVaultRepository>(folder);
  std::shared_ptr<FakeVaultCipher> cipher = std::make_shared<FakeVaultCipher>();
  std::shared_ptr<FakeSecretClipboard> clipboard = std::make_shared<FakeSecretClipboard>();
  std::shared_ptr<FakeTransferCipher> transfer_cipher = std::make_shared<FakeTransferCipher>();
  std::shared_ptr<FakeTransferFileDialogs> file_dialogs = std::make_shared<FakeTransferFileDialogs>();
  std::shared_ptr<FakeVaultBackups> backups = std::make_shared<FakeVaultBackups>(folder);
  std::shared_ptr<FakeStorageLocator> storage = std::make_shared<FakeStorageLocator>(folder);
  std::shared_ptr<FakeExternalChangeWatcher> watcher = std::make_shared<FakeExternalChangeWatcher>();
  std::shared_ptr<FakeWindowsHelloUnlock> windows_hello = std::make_shared<FakeWindowsHelloUnlock>();
  std::shared_ptr<FakeUtcClock> utc_clock = std::make_shared<FakeUtcClock>();
  std::shared_ptr<FakeMonotonicClock> monotonic_clock = std::make_shared<FakeMonotonicClock>();
  std::shared_ptr<FakeRandomSource> random = std::make_shared<FakeRandomSource>();
  std::shared_ptr<FakeSha256Hasher> hasher = std::make_shared<FakeSha256Hasher>();

  // The folder's times follow the test's clock.
  bool folder_follows_clock = [this] {
    // The lambda keeps its own reference to the clock instead of `this`, so it stays valid if the
    // folder outlives the fixture.
    folder->now = [clock = utc_clock] { return UtcInstant::now(*clock); };
    return true;
  }();

  VaultService service{VaultServicePorts{repository, cipher, clipboard, transfer_cipher, file_dialogs, backups, storage,
                                         watcher, windows_hello, utc_clock, monotonic_clock, random, hasher}};

  static constexpr const char* kPassword = "correct horse battery";

  // Creates a vault and leaves it unlocked.
  SessionInfo create_unlocked(std::string_view password = kPassword) { return *service.create_vault(password); }

  // The vault that the vault file on "disk" holds now.
  Vault saved_vault() const {
    // Held until the returned Vault is built. The vault file must exist by now, as it is
    // dereferenced without a check.
    std::lock_guard lock(folder->mutex);
    return FakeVaultCipher::contents(*folder->vault_file);
  }
};

}  // namespace quillora::testing
