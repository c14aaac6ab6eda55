#pragma once
// The cryptography of the portable `.qz` transfer file.
//
// Thread safety: stateless; may be called from any thread, also under the session lock. Both
// operations derive a key with Argon2id and so take noticeable time.

#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

class TransferCipher {
 public:
  virtual ~TransferCipher() = default;

  // Seals the package text under the export password into the envelope file bytes.
  // DataExportFailed on any failure.
  virtual Result<std::vector<std::uint8_t>> seal(std::string_view password, const SecretBytes& payload) = 0;

  // Opens envelope file bytes with the password and gives the package bytes. The bytes are handed over,
  // so that an implementation can release them as soon as it has what it needs of them (an import
  // file may be 256 MiB). InvalidImportFile on any failure: format, version, parameters, password or
  // tampering.
  virtual Result<SecretBytes> open(std::string_view password, std::vector<std::uint8_t> file) = 0;
};

}  // namespace quillora
