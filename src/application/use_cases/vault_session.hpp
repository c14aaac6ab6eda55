#pragma once
// The unlocked vault in memory and its two short-lived companions, the sharing window and the
// pending import. Everything here lives in the session slot of VaultService and is read or changed
// only under its session lock.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/vault_repository.hpp"
#include "application/use_cases/vault_records.hpp"
#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "domain/transfer_package.hpp"
#include "domain/utc_time.hpp"
#include "domain/vault.hpp"
#include "domain/vault_key_material.hpp"

namespace quillora {

// The five-minute window in which share texts may be copied. Holds nothing secret.
struct ShareSession {
  std::chrono::steady_clock::time_point deadline;  // decides expiry
  UtcInstant expires_at;                           // only reported
};

// A prepared import awaiting commit or cancel. Its records are credential texts: wiped on release.
struct ImportSession {
  Uuid id;
  CredentialTransferPackage package;     // checked records in file order; payload version 3
  std::optional<std::string> file_name;  // the picked path's last component
  std::chrono::steady_clock::time_point deadline;
};

// How far the vault folder is known to have moved past what a session holds. Each later value says
// more; a reload that takes a file in brings the session back to Current. Only what this program saw
// decides it: contents, never a clock or a file's time.
enum class FolderAhead : std::uint8_t {
  // The session holds the newest content the program has seen in its folder.
  Current,
  // A write the program did not make reached the vault file's name (seen by the watcher, or met by a
  // refused save), or a copy under the session's key holding content it does not know arrived beside
  // the file: a reload may take the file in, whatever the storage mode.
  Changed,
  // A reload read a file it could not take in (another vault's, or one that does not open): the
  // file holds what this session does not, and every save is refused until a reload takes one in.
  Unreadable,
  // As Unreadable, because the file or a copy that arrived beside it is sealed under another key:
  // the master password was changed elsewhere, and this session's key is the retired one.
  Rekeyed,
};

// The one answer to "what did the session last read or write, and has its folder moved past it".
// Every read and write of the session's file sets it (VaultService::note_own_file).
struct VaultFileStanding {
  // The content the session last read or wrote: a save replaces only that content.
  VaultFileVersion version;
  // The repository's count of writes by others seen at the vault file's name, as it was when that
  // content was read or written: a later count means one came since.
  std::uint64_t outside_seen = 0;
  // Every content the session knows: each one it read or wrote, and the copies beside the file (the
  // `.bak`, the backups) as they stood when it last took the file in, save those a reload found under
  // another key. A copy holding anything else arrived since; one holding any of these says nothing,
  // however its times read.
  std::vector<VaultFileVersion> known;
  FolderAhead ahead = FolderAhead::Current;

  bool knows(const VaultFileVersion& content) const {
    return std::find(known.begin(), known.end(), content) != known.end();
  }
};

struct VaultSession {
  Vault vault;           // the only copy the use cases change
  VaultKeyMaterial key;  // seals every save; never replaced while the session lives
  std::optional<ImportSession> pending_import;
  std::optional<ShareSession> share_session;
  UtcInstant unlocked_at;
  VaultFileStanding file;
  // Set when the vault file was missing at the unlock and the newest readable copy was opened.
  std::optional<RestoredCopy> restored_from = std::nullopt;
};

}  // namespace quillora
