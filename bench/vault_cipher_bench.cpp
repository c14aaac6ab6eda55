// Sealing and reopening a large vault (10,000 web credentials with five entries of password history
// each) under the key held in memory, as every save and every reload of a changed file does. Goal:
// each under 40 ms. Also the Argon2id derivation at the default settings, which unlocking, creating
// and confirming the master password each pay once.

#include <benchmark/benchmark.h>

#include <string>

#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"

namespace quillora {
namespace {

Uuid numbered_id(std::uint32_t n) {
  Uuid id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>((n >> ((i % 4) * 8)) + i);
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

Vault large_vault() {
  Vault vault;
  vault.id = numbered_id(0);
  vault.created_at = {1'714'550'400, 0};
  vault.updated_at = {1'714'550'400, 480'516'700};
  vault.profile = {"Ana García", "ana@example.com", std::nullopt};
  for (std::uint32_t f = 0; f < 20; ++f) {
    vault.folders.push_back({numbered_id(1'000'000 + f), SecretString("Carpeta " + std::to_string(f)),
                             vault.created_at, vault.created_at});
  }
  std::uint32_t next_id = 1;
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    const std::string n = std::to_string(i);
    WebCredentialData web;
    web.url = SecretString("https://service" + n + ".example.com/login");
    web.username = SecretString("user" + n + "@example.com");
    web.password = SecretString("Q7#m" + n + "-vR2p!xL9");
    web.description = SecretString(i % 4 == 0 ? "Cuenta personal" : "");
    if (i % 3 == 0) web.folder_id = vault.folders[i % 20].id;
    for (std::uint32_t h = 0; h < 5; ++h) {
      web.password_history.push_back({numbered_id(next_id++), SecretString("Old" + n + "#" + std::to_string(h) + "pass!"),
                                      UtcInstant{1'700'000'000 + i * 60 + h, 480'516'700}});
    }
    vault.credentials.push_back({numbered_id(next_id++), SecretString("Service " + n), std::move(web), i % 7 == 0,
                                 UtcInstant{1'690'000'000 + i, 250'000'000}, UtcInstant{1'710'000'000 + i, 480'516'700}});
  }
  return vault;
}

struct Fixture {
  SystemRandomSource random;
  CryptoVaultCipher cipher{random};
  Vault vault = large_vault();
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
