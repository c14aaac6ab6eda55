#pragma once
// The cryptography of the portable `.qz` transfer file.
//
// Thread safety: stateless; may be called from any thread. Both operations derive a key with
// Argon2id and so take noticeable time, and may first wait while two other derivations run: the
// session lock is never held around them.

#include <cstdint>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "support/json/json_source.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

class TransferCipher {
 public:
  virtual ~TransferCipher() = default;

  // Seals the package text under the export password into the envelope file bytes.
  // DataExportFailed on any failure.
  virtual Result<std::vector<std::uint8_t>> seal(std::string_view password, const SecretBytes& payload) = 0;

  // Opens the envelope file that `file` gives, read once from its start, with the password and gives the
  // package bytes. The file is read in pieces, so that an import file (up to 256 MiB) costs memory for
  // what the envelope holds, not for the file. InvalidImportFile on any failure: reading, format,
  // version, parameters, password or tampering.
  virtual Result<SecretBytes> open(std::string_view password, json::ByteSource& file) = 0;

  // The same for a file already in memory.
  Result<SecretBytes> open(std::string_view password, std::vector<std::uint8_t> file) {
    json::BytesSource source(std::move(file));
    return open(password, source);
  }
};

}  // namespace quillora
