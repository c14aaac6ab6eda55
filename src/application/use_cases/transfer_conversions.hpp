#pragma once
// The steps between stored credentials and transfer records: what the export writes for a
// credential, what the import makes of a record, and the file name shown for a chosen path.
//
// Thread safety: pure functions apart from the random source and clock they are given.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/app_error.hpp"
#include "domain/credential.hpp"
#include "domain/transfer_package.hpp"
#include "domain/vault.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora {

// Copies of the credential's texts and favourite flag; a web credential or note names its folder by
// the name of the first folder with its folderId (none when it has none or the folder is gone). The
// identifier, the times and a web credential's password history are not carried.
CredentialTransferRecord to_transfer_record(const Credential& credential, std::span<const VaultFolder> folders);

// The last component of a path ("/" separates components; empty ones and "." are passed over), or
// none when there is none: a root, an empty path, or a path whose last step is "..".
std::optional<std::string> file_name_of(std::string_view path);

// The credential rules on the record's texts as read (only names, cardholder names and expirations
// are trimmed by the rules themselves). InvalidImportFile; the rule's own refusal text is dropped.
Result<void> check_transfer_record(const CredentialTransferRecord& record);

// The folder name a web record or secure note carries (a bank card has no folder: null).
const std::optional<SecretString>* transfer_record_folder(const CredentialTransferRecord& record) noexcept;

// The package that an import file's decrypted bytes hold, with every check made before a preview:
// the package reads, its payload version is its generation's (an older package's records converted
// to the current form), it holds 1 to MAX_TRANSFER_CREDENTIALS records, each passes
// check_transfer_record and names a folder of at most 80 characters once trimmed.
// InvalidImportFile.
Result<CredentialTransferPackage> read_import_package(std::span<const std::uint8_t> decrypted);

// A new credential from a record that passes check_transfer_record: a fresh identifier, createdAt =
// updatedAt = one clock reading, the given folder (never used for a card), the name, url, user name,
// description, cardholder name and expiration trimmed, every secret as read. InvalidImportFile.
Result<Credential> build_credential_from_transfer_record(const CredentialTransferRecord& record,
                                                         std::optional<Uuid> folder_id, RandomSource& random,
                                                         const UtcClock& clock);

}  // namespace quillora
