// OneDrive: taking over a vault found there, reloading it after an outside change, and moving the
// vault between the data folder and OneDrive.
//
// The vault's allowOnedriveSync flag records that the vault is meant to live in OneDrive; the
// storage mode says where its file lies now. These use cases keep the two in step where they take a
// file in or move it, and the settings show the storage mode.

#include "application/use_cases/vault_service.hpp"

namespace quillora {

Result<SessionInfo> VaultService::recover_onedrive_vault(std::string_view master_password) {
  const std::uint64_t ends_before = ends_before_now();
  {
    auto lock = lock_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (lock->slot()) return std::unexpected(AppError(AppErrorKind::VaultAlreadyUnlocked));
  }
  if (auto adopted = ports_.storage->adopt_onedrive_vault(); !adopted) return std::unexpected(std::move(adopted.error()));

  // The take-over moved no file, so undoing it is only the mode; its own failure is dropped so that
  // the first failure is the answer.
  auto undo = [this](AppError error) -> Result<SessionInfo> {
    (void)ports_.storage->use_local_storage();
    return std::unexpected(std::move(error));
  };
  auto opened = [&] {
    OutsideWait waiting(*this);
    KeyRing keys(*ports_.cipher, master_password);
    return copies_.open(keys, true);
  }();
  if (!opened) return undo(std::move(opened.error()));
  // Overtaken while the key was derived: nothing of the take-over stays.
  if (ends_begun_.load() != ends_before) return undo(AppError(AppErrorKind::VaultLocked));

  VaultSession session{std::move(opened->opened.vault), std::move(opened->opened.key), std::nullopt, std::nullopt,
                       now_utc(), opened->file, opened->restored_from};
  session.vault.settings.allow_onedrive_sync = true;
  session.vault.updated_at = now_utc();
  if (auto saved = persist_session(session); !saved) return undo(std::move(saved.error()));

  // Fails only when the storage locations' lock is poisoned: the vault is saved in OneDrive by now,
  // and the mode that says so stays.
  auto path = ports_.storage->vault_path();
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto started = ports_.change_watcher->start(*path); !started) return undo(std::move(started.error()));
  return install_unlocked_session(std::move(session), ends_before);
}

Result<SyncReloadResult> VaultService::reload_synced_vault() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();

  // Outside OneDrive nothing is expected to change the file, and no watcher says it did: there a
  // reload only follows a save refused because something did.
  const bool after_refusal = session.file.ahead != FolderAhead::Current;
  if (!after_refusal && !session.vault.settings.allow_onedrive_sync) {
    return std::unexpected(AppError(AppErrorKind::OneDriveNotFound));
  }
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return std::unexpected(std::move(onedrive.error()));
  if (!*onedrive && !after_refusal) return std::unexpected(AppError(AppErrorKind::OneDriveNotFound));

  std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto file = ports_.repository->load();
  if (!file && file.error().kind() == AppErrorKind::VaultNotFound) {
    // The vault file is gone. Where the folder shows that it had moved past the session first,
    // nothing here stands in for it: a sync client may be replacing it, or another machine left a
    // change (a new master password) that the session's contents would undo. Otherwise the session
    // is what was last saved there, and is written anew as the vault file; a file that appeared there
    // meanwhile is read instead.
    auto sealed = ports_.cipher->seal(session.vault, session.key);
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    auto put_back = ports_.repository->write_if_missing(*sealed, may_write_anew_for(session));
    if (!put_back) {
      if (put_back.error().kind() != AppErrorKind::VaultGoneAfterOutsideChange) return std::unexpected(std::move(put_back.error()));
      if (session.file.ahead == FolderAhead::Rekeyed) return std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired));
      return std::unexpected(std::move(put_back.error()));
    }
    if (*put_back) {
      note_own_file(session, **put_back, outside_seen);
      return SyncReloadResult{session.vault.id, session.vault.updated_at, true};
    }
    outside_seen = ports_.repository->outside_contents_seen();
    file = ports_.repository->load();
  }
  if (!file) return std::unexpected(std::move(file.error()));
  // SyncReauthenticationRequired when another machine changed the master password: the page locks
  // and asks for the new one. The session stays as it is until then, but the file it read is now the
  // one the store answers for: no save of the old contents may replace it.
  auto opened = ports_.cipher->open_with_key(file->bytes, session.key);
  if (!opened) {
    const bool other_key = opened.error().kind() == AppErrorKind::SyncReauthenticationRequired;
    // A save made under a key the session's content names as replaced (a machine that has not seen
    // the change yet) is older than the session, which goes on and puts its own content back at the
    // name, keeping that file as a backup first. Where that fails, the next save does both.
    if (other_key) {
      auto header = ports_.cipher->read_header(file->bytes);
      if (header && header->vault_id == session.vault.id && names_key(session.vault.replaced_keys, header->key.salt)) {
        session.file.version = file->version;
        session.file.outside_seen = outside_seen;
        session.file.unread_at_name = true;
        session.file.ahead = FolderAhead::Current;
        SyncReloadResult result{session.vault.id, session.vault.updated_at};
        // What that file holds may be a change made apart under the retired password: the person is
        // told which backup keeps it. Where the put-back fails, the next save keeps it.
        if (auto kept = put_back_at_name(session); kept && *kept) {
          result.kept_at = (*kept)->saved_at;
          result.kept_in = std::move((*kept)->name);
          result.kept_retired = true;
        }
        return result;
      }
    }
    session.file.ahead = other_key ? FolderAhead::Rekeyed : FolderAhead::Unreadable;
    return std::unexpected(std::move(opened.error()));
  }
  if (opened->vault.id != session.vault.id) {
    session.file.ahead = FolderAhead::Unreadable;
    return std::unexpected(AppError(AppErrorKind::SyncVaultMismatch));
  }

  // Content under the session's key names what that key replaced; content a program that names no
  // keys wrote is taken to name what the session's does. The file at the name is the vault: what
  // does not open beside it changes nothing.
  if (opened->vault.generation == 0) add_replaced_keys(opened->vault.replaced_keys, session.vault.replaced_keys);
  VaultCopies::Survey survey = survey_for(session);

  // What the session holds, where the file that came was written without reading it (a change made
  // apart), is in a backup before the file replaces it, one written now where no backup beside the
  // file holds it, and the person is told which: it is in no vault from then on. Without that backup
  // nothing is replaced. A file written after reading the session's content holds what it held, as
  // its writer left it.
  std::optional<BackupEntry> kept;
  const CopyRank coming{false, opened->vault.generation, content_digest(opened->vault, *ports_.hasher)};
  const bool same = coming.generation == session.file.held.generation && coming.content == session.file.held.content;
  if (!same && !written_from(opened->vault.lineage, session.file.held.content)) {
    auto backup = copies_.keep_content(session, survey);
    if (!backup) return std::unexpected(std::move(backup.error()));
    kept = std::move(*backup);
  }

  // The replaced vault, a pending import and the sharing window belong to the old contents; all of
  // them are released here, and their texts wiped.
  Vault replaced = std::exchange(session.vault, std::move(opened->vault));
  session.share_session.reset();
  session.pending_import.reset();
  const std::uint64_t seen_before = session.file.top_generation;
  survey.place_keys(session.vault.replaced_keys);
  session.file = copies_.take_in(session.vault, survey, file->version, outside_seen);
  session.file.top_generation = std::max(session.file.top_generation, seen_before);

  // A file from before OneDrive was switched on says it is not meant to live there: it is, as the
  // unlock has it.
  const bool turn_on = *onedrive && !session.vault.settings.allow_onedrive_sync;
  const UtcInstant updated_at = session.vault.updated_at;
  if (turn_on) {
    session.vault.settings.allow_onedrive_sync = true;
    session.vault.updated_at = now_utc();
  }
  // A failed save leaves the session holding what the file holds: only its newer layout stays in
  // memory, as the next save would write it anyway.
  if (opened->migrated || turn_on) {
    if (auto saved = persist_session(session); !saved) {
      if (turn_on) {
        session.vault.settings.allow_onedrive_sync = false;
        session.vault.updated_at = updated_at;
      }
      return std::unexpected(std::move(saved.error()));
    }
  }
  SyncReloadResult result{session.vault.id, session.vault.updated_at};
  if (kept) {
    result.kept_at = kept->saved_at;
    result.kept_in = std::move(kept->name);
  }
  return result;
}

Result<VaultSettingsView> VaultService::set_onedrive_sync(bool enabled) {
  // Asked before the session lock: it asks polkit, which may take seconds to answer.
  const auto windows_hello = ports_.windows_hello->status();
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  Vault& vault = session.vault;

  // The request is compared with where the file lives, which the switch shows; the vault's flag may
  // say otherwise (a file from another machine, a run that fell back to the local folder).
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return std::unexpected(std::move(onedrive.error()));
  if (enabled == *onedrive) {
    if (enabled) {
      // Confirming "on" restarts the watcher, which may have stopped with an earlier failure.
      auto path = ports_.storage->vault_path();
      if (!path) return std::unexpected(std::move(path.error()));
      if (auto started = ports_.change_watcher->start(*path); !started) return std::unexpected(std::move(started.error()));
    }
    return build_vault_settings(session, windows_hello, enabled);
  }

  const bool old_flag = vault.settings.allow_onedrive_sync;
  const UtcInstant old_updated_at = vault.updated_at;
  if (enabled) {
    if (auto moved = ports_.storage->enable_onedrive(); !moved) return std::unexpected(std::move(moved.error()));
    auto path = ports_.storage->vault_path();
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto started = ports_.change_watcher->start(*path); !started) {
      if (!ports_.storage->disable_onedrive()) keep_watching_if_in_onedrive();
      return std::unexpected(std::move(started.error()));
    }
  } else {
    ports_.change_watcher->stop();
    if (auto moved = ports_.storage->disable_onedrive(); !moved) {
      keep_watching_if_in_onedrive();
      return std::unexpected(std::move(moved.error()));
    }
  }

  vault.settings.allow_onedrive_sync = enabled;
  vault.updated_at = now_utc();
  if (auto saved = persist_session(session); !saved) {
    vault.settings.allow_onedrive_sync = old_flag;
    vault.updated_at = old_updated_at;
    // Undo the move; the undo's own failures are dropped, the save's failure is the answer.
    if (enabled) {
      ports_.change_watcher->stop();
      if (!ports_.storage->disable_onedrive()) keep_watching_if_in_onedrive();
    } else if (ports_.storage->enable_onedrive()) {
      if (auto path = ports_.storage->vault_path()) (void)ports_.change_watcher->start(*path);
    } else {
      keep_watching_if_in_onedrive();
    }
    return std::unexpected(std::move(saved.error()));
  }
  return build_vault_settings(session, windows_hello, enabled);
}

void VaultService::keep_watching_if_in_onedrive() {
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive || !*onedrive) return;
  if (auto path = ports_.storage->vault_path()) (void)ports_.change_watcher->start(*path);
}

}  // namespace quillora
