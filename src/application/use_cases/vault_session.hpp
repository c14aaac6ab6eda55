#pragma once
// The unlocked vault in memory and its two short-lived companions, the sharing window and the
// pending import. Everything here lives in the session slot of VaultService and is read or changed
// only under its session lock.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/vault_repository.hpp"
#include "application/use_cases/copy_order.hpp"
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
// more; a reload that takes a file in brings the session back to Current. The copies decide it by
// their order (copy_order.hpp), and writes the program saw but could not weigh count as news.
enum class FolderAhead : std::uint8_t {
  // Nothing in the folder is newer than what the session holds.
  Current,
  // A copy beside the file is newer than the session's content, or a write the program did not make
  // reached the vault file's name (seen by the watcher, or met by a refused save): a reload may take
  // the file in, whatever the storage mode.
  Changed,
  // A reload read a file it could not take in (another vault's, or one that does not open): the
  // file holds what this session does not, and every save is refused until a reload takes one in.
  Unreadable,
  // As Unreadable, because the file or a copy beside it is sealed under a key that no copy the
  // session reads names as replaced: the master password was changed elsewhere, and this session's
  // key is the retired one.
  Rekeyed,
};

// What the session last read or wrote at the vault file's name, and how its folder stands.
// Every read and write of the session's file sets it (VaultService::note_own_file, and take_in where
// the session takes the file in).
struct VaultFileStanding {
  // The sealed content the session last read or wrote there: a save replaces only that content.
  VaultFileVersion version;
  // The repository's count of writes by others seen at the vault file's name, as it was when that
  // content was read or written: a later count means one came since.
  std::uint64_t outside_seen = 0;
  // Where the content the session holds stands in the order of copies (copy_order.hpp).
  CopyRank held;
  // What copies beside the file are weighed against: a copy is news only when it ranks above this.
  // The content held, or, where the session took its file in over copies that ranked above it (a
  // change kept apart, an older copy put back at the name), the newest of those: the file at the name
  // is the vault, and what it passed over is no news.
  CopyRank news_above;
  // The highest generation the session has seen in its folder, its own content's included: its next
  // save writes one above it.
  std::uint64_t top_generation = 0;
  // The contents of this vault that the session has seen held by a backup (read, or written itself):
  // its saves keep naming them in their lineage however many saves follow (lineage_after), so that
  // a later backup of its line stands for each of them.
  std::vector<ContentDigest> backed_up;
  FolderAhead ahead = FolderAhead::Current;
  // The content at the vault file's name (`version`) is none the session could read: a file under a
  // key that the session's content names as replaced. It is kept as a backup before anything the
  // session writes replaces it: the sign-in, the reload or the lock that puts the session's content
  // back (VaultService::put_back_at_name), or the next save.
  bool unread_at_name = false;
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
