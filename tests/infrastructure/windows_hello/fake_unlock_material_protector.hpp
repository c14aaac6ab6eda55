#pragma once
// A protector without a keyring: the sealed form is a marker byte and the plaintext reversed, so
// tests can make sealed forms of any plaintext and see what was sealed.

#include <algorithm>
#include <vector>

#include "fakes/fake_port.hpp"
#include "infrastructure/windows_hello/unlock_material_protector.hpp"

namespace quillora::testing {

class FakeUnlockMaterialProtector final : public UnlockMaterialProtector, public FakePort {
 public:
  static constexpr std::uint8_t kMarker = 0xA5;

  static std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext) {
    std::vector<std::uint8_t> sealed{kMarker};
    sealed.insert(sealed.end(), plaintext.rbegin(), plaintext.rend());
    return sealed;
  }
  static std::vector<std::uint8_t> seal(std::string_view plaintext) {
    return seal(std::span(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
  }

  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> plaintext) override {
    if (auto error = enter("protect")) return std::unexpected(*error);
    return seal(plaintext);
  }
  Result<SecretBytes> unprotect(std::span<const std::uint8_t> sealed) override {
    if (auto error = enter("unprotect")) return std::unexpected(*error);
    if (sealed.empty() || sealed[0] != kMarker) return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
    return SecretBytes(sealed.rbegin(), sealed.rend() - 1);
  }
  Result<void> discard_key() override {
    if (auto error = enter("discard_key")) return std::unexpected(*error);
    return {};
  }
};

}  // namespace quillora::testing
