// Feeds arbitrary bytes to the readers of the program's own files in its data folder, every reader
// on every input: `app-settings.json`, `sync-location.json`, `windows-hello.json`, and the quick
// unlock material sealed in it, opened through a protector that passes the bytes through unchanged
// (in the program the user's keyring holds the key of the seal). The material is reached both from
// a state file's `protectedContext` and with the input itself as the sealed material.
//
// Besides crashes and sanitizer reports it checks that every file a reader accepts writes back to a
// text that reads as the same value, and that opened material sealed again opens to the same key.

#include <cstdint>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "infrastructure/settings/app_settings_file_store.hpp"
#include "infrastructure/storage/sync_location_file.hpp"
#include "infrastructure/windows_hello/hello_state.hpp"
#include "infrastructure/windows_hello/hello_unlock_material.hpp"
#include "support/base64.hpp"

using namespace quillora;

namespace {

// Seals nothing: the sealed form is the plaintext.
class PassThroughProtector final : public UnlockMaterialProtector {
 public:
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plaintext) override {
    return std::vector<std::uint8_t>(plaintext.begin(), plaintext.end());
  }
  Result<SecretBytes> unprotect(std::span<const std::uint8_t> sealed) override {
    return SecretBytes(sealed.begin(), sealed.end());
  }
  Result<void> discard_key() override { return {}; }
};

bool same_key(const VaultKeyMaterial& a, const VaultKeyMaterial& b) {
  return a.key == b.key && a.salt == b.salt && a.memory_cost_kib == b.memory_cost_kib &&
         a.iterations == b.iterations && a.parallelism == b.parallelism;
}

void check_unlock_material(const HelloState& state) {
  PassThroughProtector protector;
  auto stored = unprotect_unlock_material(protector, state);
  if (!stored) return;
  auto context = protect_unlock_material(protector, stored->key);
  if (!context) fuzz::fail("opened unlock material does not seal again");
  auto again = unprotect_unlock_material(protector, HelloState{stored->vault_id.to_string(), *context, 0});
  if (!again || !(again->vault_id == stored->vault_id) || !same_key(again->key, stored->key)) {
    fuzz::fail("unlock material sealed again opens differently");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  if (auto settings = read_app_settings(bytes)) {
    const std::string text = write_app_settings(*settings);
    if (read_app_settings(fuzz::bytes_of(text)) != settings) fuzz::fail("app settings round trip changed them");
  }

  if (auto mode = read_sync_location(bytes)) {
    const std::string text = write_sync_location(*mode);
    if (read_sync_location(fuzz::bytes_of(text)) != mode) fuzz::fail("sync location round trip changed it");
  }

  if (auto state = read_hello_state_text(bytes)) {
    const std::string text = write_hello_state_text(*state);
    if (read_hello_state_text(fuzz::bytes_of(text)) != state) fuzz::fail("quick unlock state round trip changed it");
    check_unlock_material(*state);
  }

  check_unlock_material(HelloState{std::string(fuzz::kSeedVaultId), base64_encode(bytes), 0});
  return 0;
}
