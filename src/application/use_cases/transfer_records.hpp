#pragma once
// What the export and import use cases answer, and the limits they keep.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// Records per export request (repeated identifiers counted) and per imported package, inclusive.
inline constexpr std::size_t MAX_TRANSFER_CREDENTIALS = 10000;
// An export password counts 12 to 1024 Unicode scalar values, as received (never trimmed).
inline constexpr std::size_t kExportPasswordMinLength = 12;
inline constexpr std::size_t kExportPasswordMaxLength = 1024;
// How long a prepared import waits for its commit, on the monotonic clock.
inline constexpr std::chrono::seconds IMPORT_SESSION_TTL_SECONDS{600};

struct ExportResult {
  bool cancelled = false;
  std::optional<std::string> file_name;    // the saved file's last path component
  std::uint64_t exported_credentials = 0;  // 0 when cancelled

  friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// One row of the import preview. Its texts are copies of the record's texts as read, untrimmed.
struct ImportPreviewItem {
  std::uint64_t index = 0;  // the record's position in the package, from 0
  CredentialKind credential_type = CredentialKind::Web;
  SecretString name;
  SecretString url;                    // a card: "Tarjeta bancaria"; a note: "Nota segura"
  SecretString username;               // a card: its cardholder name; a note: empty
  std::optional<SecretString> folder;  // the folder name as written; a card: none
  bool duplicate = false;              // a web record whose url and user name the vault already holds

  friend bool operator==(const ImportPreviewItem&, const ImportPreviewItem&) = default;
};

struct ImportPreview {
  bool cancelled = false;
  std::optional<Uuid> import_session_id;  // none when cancelled
  std::optional<std::string> file_name;   // none when cancelled or when the path has no last component
  std::uint64_t total_credentials = 0;
  std::uint64_t duplicate_credentials = 0;
  std::vector<ImportPreviewItem> credentials;  // in file order
};

// What a commit does with a web record whose url and user name the vault already holds.
enum class DuplicateStrategy : std::uint8_t { Skip, Overwrite };

struct ImportResult {
  std::uint64_t imported_credentials = 0;     // added as new credentials
  std::uint64_t overwritten_credentials = 0;  // stored credentials replaced in place
  std::uint64_t skipped_credentials = 0;      // duplicate records dropped
  std::uint64_t created_folders = 0;          // made for folder names the vault did not have

  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

}  // namespace quillora
