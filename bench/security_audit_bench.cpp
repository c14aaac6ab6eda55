// The security audit over a vault of 10,000 web credentials. Goal: under 50 ms.

#include <benchmark/benchmark.h>

#include <string>

#include "application/use_cases/security_audit_service.hpp"
#include "infrastructure/crypto/openssl_sha256_hasher.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora {
namespace {

// Mostly strong, distinct passwords of 16 to 24 characters; every tenth is weak, every seventh is
// shared with others, and some use accented letters so the Unicode road is taken too.
Vault make_vault(std::size_t count) {
  SystemRandomSource random;
  SystemUtcClock clock;
  Vault vault = Vault::create(random, clock);
  vault.credentials.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string password;
    if (i % 10 == 0) {
      password = "clave" + std::to_string(i % 100);
    } else if (i % 7 == 0) {
      password = "Compartida-" + std::to_string(i % 50) + "!Xy";
    } else if (i % 3 == 0) {
      password = "Contraseña-Única-" + std::to_string(i) + "ÁÉ";
    } else {
      password = "Str0ng#Passw0rd-" + std::to_string(i * 7919);
    }
    const std::string index = std::to_string(i);
    vault.credentials.push_back(Credential::new_web(
        random, clock, SecretString("Cuenta " + index), SecretString("https://example.com/" + index),
        SecretString("usuario" + index + "@example.com"), SecretString(password), SecretString(""), std::nullopt,
        false));
  }
  return vault;
}

void BM_SecurityAudit(benchmark::State& state) {
  const Vault vault = make_vault(static_cast<std::size_t>(state.range(0)));
  const OpenSslSha256Hasher hasher;
  const SecurityAuditService service(hasher);
  for (auto _ : state) {
    SecurityAuditReport report = service.audit(vault);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_SecurityAudit)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
