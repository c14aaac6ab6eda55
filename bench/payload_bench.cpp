// Reading and writing the vault payload of a large vault: 10,000 web credentials, each with five
// entries of password history (argument 5), and the same without history (argument 0). Goal: each
// direction well under the time a user notices at unlock and at every save.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "domain/payload_codec.hpp"

namespace quillora {
namespace {

Uuid numbered_id(std::uint32_t n) {
  Uuid id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>((n >> ((i % 4) * 8)) + i);
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

Vault large_vault(std::uint32_t history_entries) {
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
    for (std::uint32_t h = 0; h < history_entries; ++h) {
      web.password_history.push_back({numbered_id(next_id++), SecretString("Old" + n + "#" + std::to_string(h) + "pass!"),
                                      UtcInstant{1'700'000'000 + i * 60 + h, 480'516'700}});
    }
    vault.credentials.push_back({numbered_id(next_id++), SecretString("Service " + n), std::move(web), i % 7 == 0,
                                 UtcInstant{1'690'000'000 + i, 250'000'000}, UtcInstant{1'710'000'000 + i, 480'516'700}});
  }
  return vault;
}

const Vault& shared_vault(std::int64_t history_entries) {
  static const Vault with_history = large_vault(5);
  static const Vault without_history = large_vault(0);
  return history_entries == 0 ? without_history : with_history;
}

void BM_SerializeVaultPayload(benchmark::State& state) {
  const Vault& vault = shared_vault(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    SecretString text = serialize_vault_payload(vault);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeVaultPayload)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ParseVaultPayload(benchmark::State& state) {
  const SecretString text = serialize_vault_payload(shared_vault(state.range(0)));
  for (auto _ : state) {
    auto vault = parse_vault_payload(text.view());
    if (!vault || vault->credentials.size() != 10'000) {
      state.SkipWithError("the payload did not read back");
      break;
    }
    benchmark::DoNotOptimize(vault->credentials.data());
  }
  state.counters["payload_bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseVaultPayload)->Arg(5)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
