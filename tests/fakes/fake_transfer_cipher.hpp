#pragma once
// A transfer cipher without cryptography: the file is the password's length, the password and the
// payload, so a wrong password is told apart and tests can read what was exported.

#include "application/ports/transfer_cipher.hpp"
#include "fakes/fake_port.hpp"

namespace quillora::testing {

class FakeTransferCipher final : public TransferCipher, public FakePort {
 public:
  Result<std::vector<std::uint8_t>> seal(std::string_view password, const SecretBytes& payload) override {
    if (auto error = enter("seal")) return std::unexpected(*error);
    std::vector<std::uint8_t> file{static_cast<std::uint8_t>(password.size())};
    file.insert(file.end(), password.begin(), password.end());
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
  }
  Result<SecretBytes> open(std::string_view password, json::ByteSource& source) override {
    if (auto error = enter("open")) return std::unexpected(*error);
    std::vector<std::uint8_t> file;
    char piece[4096];
    for (std::optional<std::size_t> n; (n = source.read(piece)) && *n > 0;) file.insert(file.end(), piece, piece + *n);
    if (file.empty() || file[0] != password.size() || file.size() < 1 + password.size() ||
        !std::equal(password.begin(), password.end(), file.begin() + 1)) {
      return std::unexpected(AppError(AppErrorKind::InvalidImportFile));
    }
    return SecretBytes(file.begin() + 1 + static_cast<std::ptrdiff_t>(password.size()), file.end());
  }
  using TransferCipher::open;
};

}  // namespace quillora::testing
