// Sealing and reopening a large vault (10,000 web credentials with five entries of password history
// each) under the key held in memory, as every save and every reload of a changed file does. Goal:
// opening at most 35 ms and sealing well under the 45 ms a whole save may take; both print the file's
// bytes per second. Also the Argon2id derivation at the default settings, which unlocking, creating and
// confirming the master password each pay once.
//
// A save after one change, as the program makes it: one credential of the open vault changed, the vault
// sealed and written by the real file store into a temporary folder (the look at what it replaces,
// the `.bak` copy, the temporary file, its flush, the rename and the folder's flush), at 10,000 and
// 50,000 credentials. Goal: at most 45 ms with the flushes at 10,000. The same without the disk's part
// (sealed and written to a file, nothing flushed, renamed or copied) shows what is the program's own
// when a busy disk makes the flushes dominate.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench_vaults.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "infrastructure/storage/environment.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

namespace quillora {
namespace {

struct Fixture {
  SystemRandomSource random;
  CryptoVaultCipher cipher{random};
  Vault vault;
  VaultKeyMaterial key;
  SealedFile file;

  explicit Fixture(std::uint32_t credentials) : vault(bench::large_web_vault(5, credentials)) {
    std::vector<std::uint8_t> salt(VAULT_SALT_LEN, 7);
    key = {*derive_vault_key("benchmark password", salt, KDF_MEMORY_KIB_MIN, 1, 1), salt, KDF_MEMORY_KIB_MIN, 1, 1};
    file = *cipher.seal(vault, key);
  }
};

// One vault of each size, made the first time a benchmark asks for it.
Fixture& fixture(std::uint32_t credentials = 10'000) {
  static std::map<std::uint32_t, std::unique_ptr<Fixture>> made;
  auto& f = made[credentials];
  if (!f) f = std::make_unique<Fixture>(credentials);
  return *f;
}

void count_file_bytes(benchmark::State& state, std::size_t bytes) {
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SealLargeVault(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto sealed = f.cipher.seal(f.vault, f.key);
    if (!sealed) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(sealed);
  }
  count_file_bytes(state, f.file.size());
}
BENCHMARK(BM_SealLargeVault)->Unit(benchmark::kMillisecond);

void BM_OpenLargeVaultWithKey(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto opened = f.cipher.open_with_key(f.file, f.key);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  count_file_bytes(state, f.file.size());
}
BENCHMARK(BM_OpenLargeVaultWithKey)->Unit(benchmark::kMillisecond);

// A data folder of its own under the system's temporary folder, removed at exit.
class SaveFolder {
 public:
  SaveFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillora-save-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~SaveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// No OneDrive folder, no overrides: the vault lives in the data folder itself.
class NoEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(const std::string&) const override { return std::nullopt; }
};

// The vault as an unlock leaves it (opened from its file), with the credential `round` picks renamed,
// as an edit does before the save.
struct OpenVault {
  explicit OpenVault(std::int64_t credentials)
      : f(fixture(static_cast<std::uint32_t>(credentials))),
        vault(std::move(f.cipher.open_with_key(f.file, f.key)->vault)) {}

  Fixture& f;
  Vault vault;
  std::uint64_t round = 0;

  Result<SealedFile> seal_after_one_change() {
    Credential& credential = vault.credentials[round % vault.credentials.size()];
    credential.name = SecretString("Cuenta cambiada " + std::to_string(round++));
    credential.updated_at.nanos = static_cast<std::uint32_t>(round % 1'000'000'000);
    vault.updated_at = credential.updated_at;
    return f.cipher.seal(vault, f.key);
  }
};

void BM_SaveAfterOneChange(benchmark::State& state) {
  OpenVault open(state.range(0));
  SaveFolder folder;
  auto paths = StoragePaths::create(folder.path() / "data", NoEnvironment());
  if (!paths) {
    state.SkipWithError("no data folder");
    return;
  }
  VaultFileStore store(*paths);
  // The first save, so that each save also keeps a `.bak`.
  auto version = store.create(open.f.file);
  if (!version) state.SkipWithError("first save failed");
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto sealed = open.seal_after_one_change();
    if (sealed && version) version = store.save(*sealed, *version, {});
    if (!sealed || !version) {
      state.SkipWithError("save failed");
      break;
    }
    bytes = sealed->size();
  }
  count_file_bytes(state, bytes);
}
BENCHMARK(BM_SaveAfterOneChange)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveAfterOneChangeWithoutTheDisk(benchmark::State& state) {
  OpenVault open(state.range(0));
  SaveFolder folder;
  const std::string path = (folder.path() / "vault.quillora.tmp").string();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto sealed = open.seal_after_one_change();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool written =
        sealed && fd >= 0 && ::write(fd, sealed->data(), sealed->size()) == static_cast<ssize_t>(sealed->size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      state.SkipWithError("write failed");
      break;
    }
    bytes = sealed->size();
  }
  count_file_bytes(state, bytes);
}
BENCHMARK(BM_SaveAfterOneChangeWithoutTheDisk)->Arg(10'000)->Arg(50'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeriveVaultKeyAtDefaults(benchmark::State& state) {
  const std::vector<std::uint8_t> salt(VAULT_SALT_LEN, 9);
  for (auto _ : state) {
    auto key = derive_vault_key("correct horse battery staple", salt, DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS,
                                DEFAULT_KDF_PARALLELISM);
    if (!key) state.SkipWithError("derivation failed");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveVaultKeyAtDefaults)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
