// list_credentials over an open vault of 10,000 credentials. Goal: under 5 ms.
//
// The service runs on the in-memory port fakes (nothing here touches a file or a cipher), with the
// system's UTC clock, since every overview reads it once for its recent flag.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "application/use_cases/vault_service.hpp"
#include "bench_vaults.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_storage.hpp"
#include "fakes/fake_vault_cipher.hpp"
#include "fakes/fake_windows_hello.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora {
namespace {

constexpr const char* kMasterPassword = "benchmark master password";

void BM_ListCredentials(benchmark::State& state) {
  using namespace quillora::testing;
  auto folder = std::make_shared<FakeVaultFolder>();
  auto repository = std::make_shared<FakeVaultRepository>(folder);
  auto cipher = std::make_shared<FakeVaultCipher>();
  // Only the ports these calls reach; the others stay empty.
  VaultServicePorts ports;
  ports.repository = repository;
  ports.cipher = cipher;
  ports.backups = std::make_shared<FakeVaultBackups>(folder);
  ports.storage = std::make_shared<FakeStorageLocator>(folder);
  ports.change_watcher = std::make_shared<FakeExternalChangeWatcher>();
  ports.windows_hello = std::make_shared<FakeWindowsHelloUnlock>();
  ports.utc_clock = std::make_shared<SystemUtcClock>();
  ports.monotonic_clock = std::make_shared<FakeMonotonicClock>();
  ports.random = std::make_shared<SystemRandomSource>();
  VaultService service(std::move(ports));

  // Seeded through the file, so the session opens with the whole vault in one read.
  if (!service.create_vault(kMasterPassword) || !service.lock_vault()) {
    state.SkipWithError("could not create the vault");
    return;
  }
  {
    auto opened = cipher->open_with_password(*folder->vault_file, kMasterPassword);
    bench::fill_mixed_credentials(opened->vault, static_cast<std::size_t>(state.range(0)));
    folder->vault_file = *cipher->seal(opened->vault, opened->key);
  }
  if (!service.unlock_vault(kMasterPassword)) {
    state.SkipWithError("could not unlock the vault");
    return;
  }

  for (auto _ : state) {
    auto list = service.list_credentials();
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListCredentials)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
