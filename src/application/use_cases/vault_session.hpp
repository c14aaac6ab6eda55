#pragma once
// The unlocked vault in memory and its two short-lived companions, the sharing window and the
// pending import. Everything here lives in the session slot of VaultService and is read or changed
// only under its session lock.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "application/ports/vault_repository.hpp"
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

struct VaultSession {
  Vault vault;           // the only copy the use cases change
  VaultKeyMaterial key;  // seals every save; never replaced while the session lives
  std::optional<ImportSession> pending_import;
  std::optional<ShareSession> share_session;
  UtcInstant unlocked_at;
  // The vault file as this session last read or wrote it: a save replaces only that content. Every
  // read and write of the session's file sets it.
  VaultFileVersion file_version;
  // A reload read the vault file but could not take it in (another key, another vault, a file that
  // does not open): the file holds what this session does not, and a save of the session would write
  // over it. Every save is refused (VaultChangedExternally) until a reload takes the file in.
  bool behind_file = false;
  // A save was refused because the vault file holds what this session did not write (another
  // program, machine, copy of the program or session): a reload may then take the file in whatever
  // the storage mode. Until a reload takes a file in.
  bool refused_for_outside_change = false;
  // The last reload found the file sealed under another key: the master password was changed
  // elsewhere, and this session's key is the retired one. Until a reload takes a file in.
  bool rekeyed_elsewhere = false;
};

}  // namespace quillora
