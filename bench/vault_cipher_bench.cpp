// Sealing and reopening a large vault (10,000 web credentials with five entries of password history
// each) under the key held in memory, as every save and every reload of a changed file does. Goal:
// opening at most 35 ms and sealing well under the 45 ms a whole save may take; both print the file's
// bytes per second. Also the Argon2id derivation at the default settings, which unlocking, creating and
// confirming the master password each pay once.

#include <benchmark/benchmark.h>

#include <string>

#include "bench_vaults.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"

namespace quillora {
namespace {

struct Fixture {
  SystemRandomSource random;
  CryptoVaultCipher cipher{random};
  Vault vault = bench::large_web_vault(5);
  VaultKeyMaterial key;
  SealedFile file;

  Fixture() {
    std::vector<std::uint8_t> salt(VAULT_SALT_LEN, 7);
    key = {*derive_vault_key("benchmark password", salt, KDF_MEMORY_KIB_MIN, 1, 1), salt, KDF_MEMORY_KIB_MIN, 1, 1};
    file = *cipher.seal(vault, key);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SealLargeVault(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto sealed = f.cipher.seal(f.vault, f.key);
    if (!sealed) state.SkipWithError("seal failed");
    benchmark::DoNotOptimize(sealed);
  }
  state.counters["file_bytes"] = static_cast<double>(f.file.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
}
BENCHMARK(BM_SealLargeVault)->Unit(benchmark::kMillisecond);

void BM_OpenLargeVaultWithKey(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto opened = f.cipher.open_with_key(f.file, f.key);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  state.counters["file_bytes"] = static_cast<double>(f.file.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
}
BENCHMARK(BM_OpenLargeVaultWithKey)->Unit(benchmark::kMillisecond);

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
