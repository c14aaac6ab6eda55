// Import: a `.qz` file is previewed first (prepare_import) and its records added later in one save
// (commit_import), or dropped (cancel_import).

#include <algorithm>
#include <utility>
#include <vector>

#include "application/use_cases/folder_records.hpp"
#include "application/use_cases/import_preview.hpp"
#include "application/use_cases/transfer_conversions.hpp"
#include "application/use_cases/vault_service.hpp"
#include "domain/transfer_package.hpp"
#include "support/unicode_text.hpp"

namespace quillora {
namespace {

std::unexpected<AppError> fail(AppErrorKind kind) { return std::unexpected(AppError(kind)); }

// Opens the file, reads its package and checks every record: all before the session lock.
Result<CredentialTransferPackage> read_import_file(TransferCipher& cipher, std::string_view password,
                                                   json::ByteSource& file) {
  auto payload = cipher.open(password, file);
  if (!payload) return std::unexpected(std::move(payload.error()));
  auto package = read_import_package(*payload);
  payload = SecretBytes();  // the decrypted text is wiped as soon as the records are out of it
  return package;
}

// The pending import is dead from the very instant of its deadline.
bool expired(const ImportSession& pending, std::chrono::steady_clock::time_point now) {
  return pending.deadline <= now;
}

void expire_pending_import(VaultSession& session, std::chrono::steady_clock::time_point now) {
  if (session.pending_import && expired(*session.pending_import, now)) session.pending_import.reset();
}

// The pending import with this identifier, dropping it first when its deadline has come.
// ImportSessionExpired when there is none, it expired, or it has another identifier (it then stays).
Result<const ImportSession*> live_pending_import(VaultSession& session, const Uuid& id,
                                                 std::chrono::steady_clock::time_point now) {
  expire_pending_import(session, now);
  if (!session.pending_import || session.pending_import->id != id) return fail(AppErrorKind::ImportSessionExpired);
  return &*session.pending_import;
}

char fold_ascii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A-Z fold, as for folder names everywhere: "Años" and "AÑOS" are two folders.
bool same_folder_name(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold_ascii(x) == fold_ascii(y); });
}

// What a commit changed, for putting it all back when it cannot be saved.
struct CommitUndo {
  std::size_t folder_count = 0;
  std::size_t credential_count = 0;
  UtcInstant vault_updated_at;
  struct Overwritten {
    std::size_t position;
    Credential previous;
  };
  std::vector<Overwritten> overwritten;  // in the order the records replaced them

  explicit CommitUndo(const Vault& vault)
      : folder_count(vault.folders.size()),
        credential_count(vault.credentials.size()),
        vault_updated_at(vault.updated_at) {}

  // Restores the lists, their order and the vault's time; everything the commit made is released
  // (wiped). Later overwrites are undone first, so a position replaced twice ends with its original.
  void apply(Vault& vault) {
    vault.credentials.erase(vault.credentials.begin() + static_cast<std::ptrdiff_t>(credential_count),
                            vault.credentials.end());
    for (auto entry = overwritten.rbegin(); entry != overwritten.rend(); ++entry) {
      // A position beyond the kept list held a credential this commit appended: nothing to restore.
      if (entry->position < vault.credentials.size()) vault.credentials[entry->position] = std::move(entry->previous);
    }
    overwritten.clear();
    vault.folders.erase(vault.folders.begin() + static_cast<std::ptrdiff_t>(folder_count), vault.folders.end());
    vault.updated_at = vault_updated_at;
  }
};

}  // namespace

Result<ImportPreview> VaultService::prepare_import(std::string_view export_password) {
  const std::uint64_t ends_before = ends_before_now();
  const std::size_t length = unicode::count_scalar_values(export_password);
  if (length < kExportPasswordMinLength || length > kExportPasswordMaxLength) {
    return fail(AppErrorKind::InvalidImportFile);
  }
  // A lock or the session's end while the dialog is open closes it, and the file is then neither
  // read nor opened with the password (no key is derived for a vault that has been locked). The
  // records go to the session open now, or to none: not to one opened after it ended.
  const std::uint64_t ended_before = sessions_ended_.load();
  const DialogStillWanted still_wanted = dialog_still_wanted(ends_before, ended_before);
  auto picked = ports_.file_dialogs->pick_import_file(still_wanted);
  if (!picked) return std::unexpected(std::move(picked.error()));
  if (!still_wanted()) return fail(AppErrorKind::VaultLocked);
  if (!*picked) return ImportPreview{true, std::nullopt, std::nullopt, 0, 0, {}};
  std::optional<std::string> file_name = file_name_of((*picked)->path);
  auto package = [&] {
    OutsideWait waiting(*this);
    return read_import_file(*ports_.transfer_cipher, export_password, *(*picked)->contents);
  }();
  (*picked)->contents.reset();  // the file is closed as soon as it is read
  // Overtaken while the file was read and its key derived: its records are wiped unseen.
  if (!still_wanted()) return fail(AppErrorKind::VaultLocked);
  if (!package) return std::unexpected(std::move(package.error()));
  // Made before the lock, so that a failing random source cannot leave the session lock poisoned.
  const Uuid id = Uuid::new_v4(*ports_.random);

  auto lock = relock_same_session(ended_before);
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (ends_begun_.load() != ends_before) return fail(AppErrorKind::VaultLocked);
  VaultSession& session = lock->session();
  const auto now = ports_.monotonic_clock->now();
  expire_pending_import(session, now);
  ImportPreview preview;
  preview.import_session_id = id;
  preview.file_name = file_name;
  preview.total_credentials = package->credentials.size();
  preview.credentials = mark_import_duplicates(package->credentials, 0, session.vault.credentials);
  for (const ImportPreviewItem& row : preview.credentials) preview.duplicate_credentials += row.duplicate ? 1 : 0;
  session.pending_import =
      ImportSession{id, std::move(*package), std::move(file_name), now + IMPORT_SESSION_TTL_SECONDS};
  return preview;
}

Result<void> VaultService::cancel_import(std::string_view import_session_id) {
  const std::optional<Uuid> id = Uuid::parse(import_session_id);
  if (!id) return fail(AppErrorKind::ImportSessionExpired);
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  if (auto pending = live_pending_import(session, *id, ports_.monotonic_clock->now()); !pending) {
    return std::unexpected(std::move(pending.error()));
  }
  session.pending_import.reset();
  return {};
}

Result<ImportResult> VaultService::commit_import(std::string_view import_session_id, bool detect_duplicates,
                                                 DuplicateStrategy strategy) {
  const std::optional<Uuid> id = Uuid::parse(import_session_id);
  if (!id) return fail(AppErrorKind::ImportSessionExpired);
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  auto pending = live_pending_import(session, *id, ports_.monotonic_clock->now());
  if (!pending) return std::unexpected(std::move(pending.error()));
  const std::vector<CredentialTransferRecord>& records = (*pending)->package.credentials;

  Vault& vault = session.vault;
  RandomSource& random = *ports_.random;
  const UtcClock& clock = *ports_.utc_clock;
  const UtcInstant now = now_utc();
  CommitUndo undo(vault);
  ImportResult counts;
  std::optional<ImportDuplicateIndex> duplicates;
  if (detect_duplicates) duplicates.emplace(vault.credentials);

  Result<void> changed;
  for (const CredentialTransferRecord& record : records) {
    // The folder first, so that a skipped record still creates its missing folder.
    std::optional<Uuid> folder_id;
    const std::optional<SecretString>* folder = transfer_record_folder(record);
    const std::string_view name =
        folder != nullptr && folder->has_value() ? unicode::trim_white_space((*folder)->view()) : std::string_view();
    if (!name.empty()) {
      const auto found = std::find_if(vault.folders.begin(), vault.folders.end(),
                                      [&](const VaultFolder& f) { return same_folder_name(f.name.view(), name); });
      if (found != vault.folders.end()) {
        folder_id = found->id;
      } else {
        vault.folders.push_back(VaultFolder::create(random, clock, SecretString(name)));
        folder_id = vault.folders.back().id;
        ++counts.created_folders;
      }
    }

    std::optional<ImportDuplicateKey> key;
    std::optional<std::size_t> duplicate_of;
    if (duplicates) {
      key = import_duplicate_key(record);
      if (key) duplicate_of = duplicates->first(*key);
    }

    // The same rules passed in prepare_import; should one refuse now, the whole commit is undone.
    auto credential = build_credential_from_transfer_record(record, folder_id, random, clock);
    if (!credential) {
      changed = std::unexpected(std::move(credential.error()));
      break;
    }
    if (!duplicate_of) {
      vault.credentials.push_back(std::move(*credential));
      ++counts.imported_credentials;
      if (key) duplicates->appended(std::move(*key), vault.credentials.size() - 1);
    } else if (strategy == DuplicateStrategy::Overwrite) {
      // In place, keeping the stored identity and creation time; the password history starts anew.
      Credential& stored = vault.credentials[*duplicate_of];
      credential->id = stored.id;
      credential->created_at = stored.created_at;
      credential->updated_at = now;
      undo.overwritten.push_back({*duplicate_of, std::exchange(stored, std::move(*credential))});
      ++counts.overwritten_credentials;
    } else {
      ++counts.skipped_credentials;  // the credential built is released (wiped) here
    }
  }

  if (changed) {
    vault.updated_at = now;
    changed = persist_session(session);
  }
  if (!changed) {
    undo.apply(vault);  // the pending import stays, untouched, for another try before its deadline
    return std::unexpected(std::move(changed.error()));
  }
  session.pending_import.reset();  // used up; its records are wiped
  return counts;
}

}  // namespace quillora
