// list_credentials over an open vault of 10,000 credentials. Goal: under 5 ms.
//
// The service runs on the in-memory port fakes (nothing here touches a file or a cipher), with the
// system's UTC clock, since every overview reads it once for its recent flag.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "application/use_cases/vault_service.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_storage.hpp"
#include "fakes/fake_vault_cipher.hpp"
#include "fakes/fake_windows_hello.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora {
namespace {

constexpr const char* kMasterPassword = "benchmark master password";

// Seven web credentials in ten (half of them with a full password history), two cards, one note.
Vault fill(Vault vault, std::size_t count) {
  SystemRandomSource random;
  SystemUtcClock clock;
  vault.credentials.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i % 10 < 7) {
      Credential web = Credential::new_web(
          random, clock, SecretString("Cuenta " + n), SecretString("https://servicio-" + n + ".example.com/login"),
          SecretString("usuario" + n + "@example.com"), SecretString("Contraseña-" + n),
          SecretString(i % 3 == 0 ? "Cuenta de trabajo compartida con el equipo" : ""), std::nullopt, i % 5 == 0);
      if (i % 2 == 0) {
        auto& history = std::get<WebCredentialData>(web.data).password_history;
        for (std::size_t h = 0; h < PASSWORD_HISTORY_LIMIT; ++h) {
          history.push_back(PasswordHistoryEntry::create(random, SecretString("Anterior-" + n), web.created_at));
        }
      }
      vault.credentials.push_back(std::move(web));
    } else if (i % 10 < 9) {
      vault.credentials.push_back(Credential::new_bank_card(random, clock, SecretString("Tarjeta " + n),
                                                            "Ana Pérez García", "4111 1111 1111 1111", "12/29", "123",
                                                            "1234", false));
    } else {
      vault.credentials.push_back(Credential::new_secure_note(random, clock, SecretString("Nota " + n),
                                                              SecretString(std::string(200, 'x')), std::nullopt, false));
    }
  }
  return vault;
}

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
    folder->vault_file = *cipher->seal(fill(std::move(opened->vault), static_cast<std::size_t>(state.range(0))),
                                       opened->key);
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
