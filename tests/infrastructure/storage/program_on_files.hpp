/*
 * Builds a VaultService whose storage side works on a real folder, and gives tests the means to
 * watch and interrupt it. One StoragePaths is shared by the store, the backup writer, the locator
 * and the watcher, so a change of vault folder or a content marked as seen by one of them counts
 * for the others. Service calls reach the disk through LoadWatchingStore, while the watcher
 * reports back through RecordingEventSink, where a test can wait for it. ProgramRun ties these
 * together and must create them in the order in which they depend on each other.
 */
#pragma once
// One run of the program on real files, for the tests of VaultService on the Linux adapters: the real
// file store, backups, storage locator and watcher over a data folder, the real vault cipher with cheap
// keys, and fakes for what does not touch those files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/use_cases/vault_service.hpp"
#include "fakes/fake_clipboard.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_environment.hpp"
#include "fakes/fake_file_dialogs.hpp"
#include "fakes/fake_transfer_cipher.hpp"
#include "fakes/fake_windows_hello.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/openssl_sha256_hasher.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "infrastructure/storage/vault_backup_writer.hpp"
#include "infrastructure/storage/vault_file_store.hpp"
#include "infrastructure/sync/onedrive_storage_locator.hpp"
#include "infrastructure/sync/vault_file_watcher.hpp"

namespace quillora::testing {

inline constexpr std::string_view kPassword = "correct horse battery staple";
inline constexpr std::string_view kNewPassword = "another long master password";


// The real vault cipher, except that new keys use the cheapest accepted Argon2id parameters, so the
// test derives in milliseconds; opening reads the parameters from the file as always.
class CheapKeyVaultCipher final : public VaultCipher {
 public:
  // The source is held by reference, so it must outlive this cipher; ProgramRun keeps both as
  // members.
  explicit CheapKeyVaultCipher(RandomSource& random) : random_(random), cipher_(random) {}

  // Built from new_key and seal instead of being forwarded to cipher_, so that the file is sealed
  // under the cheap key. An error of either step goes back unchanged, and no file is returned
  // without the key material that opens it.
  Result<CreatedVaultFile> create(const Vault& vault, std::string_view password) override {
    auto material = new_key(password);
    if (!material) return std::unexpected(material.error());
    auto file = cipher_.seal(vault, *material);
    if (!file) return std::unexpected(file.error());
    return CreatedVaultFile{std::move(*file), std::move(*material)};
  }
  Result<VaultKeyMaterial> new_key(std::string_view password) override {
    // A fresh salt for each call: the same password gives a different key each time, as two
    // changes of master password need.
    std::vector<std::uint8_t> salt(VAULT_SALT_LEN);
    random_.fill(salt);
    auto key = derive_vault_key(password, salt, KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, 1);
    if (!key) return std::unexpected(key.error());
    // The parameters recorded here must be the ones passed to the derivation above, since opening
    // derives the key again from what the file says. The salt is moved only now, after the
    // derivation has read it.
    return VaultKeyMaterial{std::move(*key), std::move(salt), KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, 1};
  }
  Result<OpenedVault> open_with_password(const SealedFile& file, std::string_view password) override {
    return cipher_.open_with_password(file, password);
  }
  Result<SealedFile> seal(const Vault& vault, const VaultKeyMaterial& key) override { return cipher_.seal(vault, key); }
  Result<SealedFile> reseal(const SealedFile& file, const VaultKeyMaterial& from, const VaultKeyMaterial& to) override {
    return cipher_.reseal(file, from, to);
  }
  Result<VaultOpenedWithKey> open_with_key(const SealedFile& file, const VaultKeyMaterial& key) override {
    return cipher_.open_with_key(file, key);
  }
  Result<SealedContent> read_content(const SealedFile& file, const VaultKeyMaterial& key) override {
    return cipher_.read_content(file, key);
  }
  std::unique_ptr<VaultFileReading> read_in_pieces(KeyAtHand key_at_hand) override {
    return cipher_.read_in_pieces(std::move(key_at_hand));
  }
  VaultFileVersion sealing_of(const SealedFile& file) override { return cipher_.sealing_of(file); }
  Result<void> verify_password(const VaultKeyMaterial& key, std::string_view password) override {
    return cipher_.verify_password(key, password);
  }
  Result<SealedVaultHeader> read_header(const SealedFile& file) override { return cipher_.read_header(file); }
  Result<VaultKeyMaterial> derive_key(const SealedFile& file, std::string_view password) override {
    return cipher_.derive_key(file, password);
  }

 private:
  RandomSource& random_;
  CryptoVaultCipher cipher_;
};

// Keeps emitted events in order, each as one string: the name, a space and the payload. The mutex
// lets one thread emit while a test waits or reads on another.
class RecordingEventSink final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload_json);
    changed_.notify_all();
  }
  // `count` is the total since the sink was made, not the number of new events: with 2 already
  // recorded, waiting for one more takes 3. The result is the number really held, which is below
  // `count` after a timeout and may be above it otherwise.
  std::size_t wait_for(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so events that came before the call are enough, and
    // a spurious wake-up does not end the wait.
    changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_.size();
  }
  // Returns a copy, so the caller can go through it while more events arrive.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Short beside the 3 seconds a test may wait for an event, so a slow machine still gets its event
// in time.
inline constexpr auto kWatchDelay = std::chrono::milliseconds(100);

// The real file store, with a hook run after each load, so that a test can step in between two
// readers of the file.
class LoadWatchingStore final : public VaultRepository {
 public:
  explicit LoadWatchingStore(std::shared_ptr<StoragePaths> paths) : store_(std::move(paths)) {}

  Result<bool> exists() override { return store_.exists(); }
  Result<LoadedVaultFile> load() override {
    auto loaded = store_.load();
    // Runs whether the load succeeded or not, and before the service sees the outcome: a file
    // changed in the hook leaves the service holding the earlier content. The test for an empty
    // hook is needed because calling an empty std::function throws.
    if (after_load) after_load();
    return loaded;
  }
  Result<std::optional<PreviousVersion>> load_previous_version() override { return store_.load_previous_version(); }
  Result<std::optional<PreviousPieces>> read_previous_version(const KnownStamp& known, const FilePieces& take) override {
    return store_.read_previous_version(known, take);
  }
  Result<VaultFileVersion> save(const SealedFile& sealed, const VaultFileVersion& expected,
                                const MayWriteAnew& may_write_anew) override {
    return store_.save(sealed, expected, may_write_anew);
  }
  Result<VaultFileVersion> create(const SealedFile& sealed) override { return store_.create(sealed); }
  Result<std::optional<VaultFileVersion>> write_if_missing(const SealedFile& sealed,
                                                           const MayWriteAnew& may_write_anew) override {
    return store_.write_if_missing(sealed, may_write_anew);
  }
  Result<void> remove_previous_version(const VaultFileVersion& expected) override {
    return store_.remove_previous_version(expected);
  }
  std::uint64_t outside_contents_seen() override { return store_.outside_contents_seen(); }
  bool outside_write_pending() override { return store_.outside_write_pending(); }

  std::function<void()> after_load;  // set before the service runs

 private:
  VaultFileStore store_;
};

// One run of the program: the adapters over the data folder, and the service on them.
struct ProgramRun {
  // Members are initialized in the order of their declaration below, and each uses earlier ones:
  // the cipher needs `random`, the repository `paths`, and the service nearly all of them. The
  // environment and clock belong to the caller, who can go on changing them, for instance
  // advancing the clock.
  ProgramRun(const std::filesystem::path& data_dir, std::shared_ptr<const Environment> environment,
             std::shared_ptr<FakeUtcClock> clock)
      : paths(*StoragePaths::create(data_dir, *environment)),
        random(std::make_shared<SystemRandomSource>()),
        cipher(std::make_shared<CheapKeyVaultCipher>(*random)),
        events(std::make_shared<RecordingEventSink>()),
        repository(std::make_shared<LoadWatchingStore>(paths)),
        service(VaultServicePorts{
            repository, cipher, std::make_shared<FakeSecretClipboard>(),
            std::make_shared<FakeTransferCipher>(), std::make_shared<FakeTransferFileDialogs>(),
            std::make_shared<VaultBackupWriter>(paths, random),
            std::make_shared<OneDriveStorageLocator>(paths, environment, std::make_shared<DotNameFolderHider>()),
            std::make_shared<VaultFileWatcher>(paths, events, kWatchDelay),
            std::make_shared<FakeWindowsHelloUnlock>(), clock,
            std::make_shared<FakeMonotonicClock>(), random, std::make_shared<OpenSslSha256Hasher>()}) {}

  std::shared_ptr<StoragePaths> paths;
  std::shared_ptr<SystemRandomSource> random;
  std::shared_ptr<CheapKeyVaultCipher> cipher;
  std::shared_ptr<RecordingEventSink> events;
  std::shared_ptr<LoadWatchingStore> repository;
  // Last, so that it is destroyed first, while the random source that the cipher refers to still
  // exists.
  VaultService service;
};

// Only the name varies, so tests tell vault contents apart by credential names.
inline WebCredentialInput web_login(std::string_view name) {
  return {SecretString(name), SecretString("https://example.com"), SecretString("ana"), SecretString("s3cret-Passw0rd"),
          SecretString(""), std::nullopt, false};
}

// The names of the credentials the open session holds, in vault order.
inline std::vector<std::string> held_names(VaultService& service) {
  const auto listed = service.list_credentials();
  // A refusal becomes a single entry with its code, so a comparison with the expected names fails
  // and shows why, instead of looking like an empty vault.
  if (!listed) return {"cannot be listed: " + std::string(listed.error().code())};
  std::vector<std::string> held;
  for (const auto& summary : *listed) held.emplace_back(summary.name());
  return held;
}

}  // namespace quillora::testing
