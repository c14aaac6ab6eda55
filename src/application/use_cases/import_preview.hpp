#pragma once
// The import preview's rows and the duplicate test shared by the preview and the commit.
//
// A web record and a stored web credential are duplicates when their url and user name are equal
// once trimmed of White_Space and lower-cased by the full Unicode mapping, compared byte for byte.
// Bank cards and secure notes are never duplicates, neither as records nor as stored credentials.
//
// Thread safety: pure functions and plain values.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "application/use_cases/transfer_records.hpp"
#include "domain/credential.hpp"
#include "domain/transfer_package.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr std::string_view kImportBankCardLabel = "Tarjeta bancaria";
inline constexpr std::string_view kImportSecureNoteLabel = "Nota segura";

// A record's row with index 0 and no duplicate flag: copies of its texts as read.
ImportPreviewItem summarize_import_record(const CredentialTransferRecord& record);

// The pair compared by the duplicate test. Credential texts, so wiped on release.
struct ImportDuplicateKey {
  SecretString url;
  SecretString username;

  friend bool operator==(const ImportDuplicateKey&, const ImportDuplicateKey&) = default;
};

// Only a web record, or a stored web credential, has one.
std::optional<ImportDuplicateKey> import_duplicate_key(const CredentialTransferRecord& record);
std::optional<ImportDuplicateKey> import_duplicate_key(const Credential& credential);

// The position of the first web credential of a list with each key, so that every record is looked
// up once instead of lower-casing the whole list again for each of up to 10,000 records.
class ImportDuplicateIndex {
 public:
  explicit ImportDuplicateIndex(std::span<const Credential> credentials);

  // The position of the first credential with the key, or none.
  std::optional<std::size_t> first(const ImportDuplicateKey& key) const;
  // A web credential with this key was appended at `position`; an earlier one with the key stays first.
  void appended(ImportDuplicateKey key, std::size_t position);

 private:
  struct KeyHash {
    std::size_t operator()(const ImportDuplicateKey& key) const noexcept;
  };
  std::unordered_map<ImportDuplicateKey, std::size_t, KeyHash> first_;
};

// The rows of the records, in order: `index` = first_index + position, `duplicate` set for a web
// record whose key some stored web credential has. Records are not compared with one another.
std::vector<ImportPreviewItem> mark_import_duplicates(std::span<const CredentialTransferRecord> records,
                                                      std::uint64_t first_index,
                                                      std::span<const Credential> credentials);

}  // namespace quillora
