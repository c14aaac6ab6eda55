// The vault's life: status, create, unlock, lock, lock on exit, change of the master password.

#include "application/use_cases/vault_service.hpp"

namespace quillora {
namespace {

SessionInfo info_of(const VaultSession& session) { return {session.vault.id, session.unlocked_at}; }

}  // namespace

Result<VaultStatus> VaultService::get_vault_status() {
  {
    auto lock = lock_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (lock->slot()) return VaultStatus{VaultState::Unlocked, info_of(lock->session())};
  }
  auto exists = ports_.repository->exists();
  if (!exists) return std::unexpected(std::move(exists.error()));
  return VaultStatus{*exists ? VaultState::Locked : VaultState::NotInitialized, std::nullopt};
}

Result<SessionInfo> VaultService::create_vault(std::string_view master_password) {
  const std::uint64_t ends_before = ends_before_now();
  if (!is_valid_master_password_length(master_password)) return std::unexpected(AppError(AppErrorKind::WeakMasterPassword));
  auto exists = ports_.repository->exists();
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (*exists) return std::unexpected(AppError(AppErrorKind::VaultAlreadyExists));

  Vault vault = Vault::create(*ports_.random, *ports_.utc_clock);
  vault.generation = 1;  // the first save
  auto created = [&] {
    OutsideWait waiting(*this);
    return ports_.cipher->create(vault, master_password);
  }();
  if (!created) return std::unexpected(std::move(created.error()));
  // The person who asked for the vault has locked or left meanwhile (the window closed): nothing is
  // written for them.
  if (ends_begun_.load() != ends_before) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  const std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto version = ports_.repository->create(created->file);
  if (!version) return std::unexpected(std::move(version.error()));

  VaultSession session{std::move(vault), std::move(created->key), std::nullopt, std::nullopt, now_utc(), {}};
  note_own_file(session, *version, outside_seen);
  auto lock = lock_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  // The new vault is saved; a lock that began while it was written leaves it locked.
  if (ends_begun_.load() != ends_before) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  end_session(lock->slot());
  lock->slot().emplace(std::move(session));
  return info_of(lock->session());
}

Result<SessionInfo> VaultService::unlock_vault(std::string_view master_password) {
  const std::uint64_t ends_before = ends_before_now();
  auto exists = ports_.repository->exists();
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
  {
    auto lock = lock_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    if (lock->slot()) return std::unexpected(AppError(AppErrorKind::VaultAlreadyUnlocked));
  }

  // Asked first: a password a newer master password retired is told so only where another machine
  // can have made the change.
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return std::unexpected(std::move(onedrive.error()));
  auto opened = [&] {
    OutsideWait waiting(*this);
    KeyRing keys(*ports_.cipher, master_password);
    return copies_.open(keys, *onedrive);
  }();
  if (!opened) return std::unexpected(std::move(opened.error()));
  // Overtaken while the key was derived: the vault it opened is wiped unused.
  if (ends_begun_.load() != ends_before) return std::unexpected(AppError(AppErrorKind::VaultLocked));

  VaultSession session{std::move(opened->opened.vault), std::move(opened->opened.key), std::nullopt, std::nullopt,
                       now_utc(), opened->file, opened->restored_from};
  put_back_and_name(session);
  bool changed = opened->opened.migrated;
  if (*onedrive && !session.vault.settings.allow_onedrive_sync) {
    session.vault.settings.allow_onedrive_sync = true;
    session.vault.updated_at = now_utc();
    changed = true;
  }
  if (changed) {
    if (auto saved = persist_session(session); !saved) return std::unexpected(std::move(saved.error()));
  }
  if (*onedrive) {
    auto path = ports_.storage->vault_path();
    if (!path) return std::unexpected(std::move(path.error()));
    if (auto started = ports_.change_watcher->start(*path); !started) return std::unexpected(std::move(started.error()));
  }
  // Refreshing the quick-unlock material is a courtesy: the unlock stands whatever it answers.
  if (auto status = ports_.windows_hello->status(); status && status->enabled) {
    (void)ports_.windows_hello->store_unlock_material(session.vault.id, session.key);
  }
  return install_unlocked_session(std::move(session), ends_before);
}

Result<SessionInfo> VaultService::install_unlocked_session(VaultSession session, std::uint64_t ends_before) {
  // Taken even when an end of a session has overtaken the call (`ends_before` is the call's), to see
  // whether a session installed since keeps the watcher this opening may have started.
  auto lock = take_session_lock();
  if (!lock) return std::unexpected(std::move(lock.error()));
  if (ends_begun_.load() != ends_before) {
    if (!lock->slot()) ports_.change_watcher->stop();
    return std::unexpected(AppError(AppErrorKind::VaultLocked));
  }
  if (!lock->slot()) {
    lock->slot().emplace(std::move(session));
    SessionInfo info = info_of(lock->session());
    info.restored_from = lock->session().restored_from;
    return info;
  }
  // Otherwise `session` is dropped here, wiped, and the open one answers.
  return info_of(lock->session());
}

void VaultService::put_back_and_name(VaultSession& session) {
  // A courtesy: where it fails, the next save keeps the file there and replaces it.
  auto kept = put_back_at_name(session);
  if (kept && *kept && session.restored_from) session.restored_from->kept_in = std::move((*kept)->name);
}

LockResult VaultService::write_lock_copies(VaultSession& session) {
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return {};
  VaultCopies::Survey survey = survey_for(session);
  const AtName at = look_at_name(session);
  const FolderAhead ahead = copies_.weigh(session, survey, at.other ? &*at.other : nullptr, !at.missing);
  bool file_holds = at.holds(session);
  if (at.missing && ahead == FolderAhead::Current) {
    // Deleted since the last save, the vault file would leave the next unlock an older copy: the
    // session is what that save wrote, so it is written anew while nothing has the name, unless a
    // write by others reaches the name meanwhile. A file that appeared is kept; the lock goes on.
    auto written = ports_.repository->write_if_missing(*sealed, [&] { return !copies_.outside_write_since(session); });
    file_holds = written && written->has_value();
  }
  LockResult result;
  result.rekeyed_elsewhere = ahead == FolderAhead::Rekeyed;
  // A save made elsewhere under a password this session's content retired has taken the name: the
  // session's content goes back there, that file kept as a backup first. A courtesy, as the backup is.
  if (!result.rekeyed_elsewhere && at.other && at.other->reading == VaultCopies::CopyFacts::Reading::Unreadable &&
      at.other->vault_id == session.vault.id && names_key(session.vault.replaced_keys, at.other->key.salt)) {
    session.file.version = at.file->version;
    session.file.unread_at_name = true;
    if (put_back_at_name(session)) file_holds = true;
    survey = survey_for(session);  // with the file kept
  }
  // Every lock writes its backup, a courtesy whose failure only shows as backupCreated false.
  result.backup_created = copies_.write_content(*sealed, session, survey).has_value();
  // Of the backups under the session's key that hold its content, the one pruning keeps of the twins:
  // one a notice named before, unless a clock put this lock's own name before it.
  std::optional<BackupEntry> backup;
  if (const VaultCopies::CopyFacts* holder = survey.holder(session.vault.id, session.file.held, &session.key.salt);
      holder != nullptr && holder->key.salt == session.key.salt) {
    backup = BackupEntry{holder->backup_name, holder->place.saved_at};
  }
  // Where the vault at the name does not hold what the session held (or, under a newer key, cannot
  // be told to), the sign-in says which backup does, whichever machine wrote it.
  if (backup && !file_holds) {
    result.kept_at = backup->saved_at;
    result.kept_in = std::move(backup->name);
  }
  // The newer-keyed file keeps the retired password out only while it is there: a copy of it does so
  // when no other copy stands for its key. A courtesy, as the backup is.
  if (result.rekeyed_elsewhere && at.other && at.other->reading == VaultCopies::CopyFacts::Reading::Unreadable &&
      !survey.stands_for(*at.other)) {
    (void)copies_.keep_file(*at.file, survey);
  }
  // Only once the session's content is in a backup this call spares.
  if (result.backup_created) (void)copies_.prune(survey);
  return result;
}

Result<LockResult> VaultService::lock_vault() { return lock_and_back_up(true); }

void VaultService::lock_on_exit() { (void)lock_and_back_up(false); }

namespace {

// Counts a lock in progress from its start until it has let the session lock go, so that the use
// cases waiting for the session lock meanwhile let it go first (VaultService::lock_session).
class LockInProgress {
 public:
  LockInProgress(std::atomic<int>& count, std::mutex& mutex, std::condition_variable& ended)
      : count_(count), mutex_(mutex), ended_(ended) {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  ~LockInProgress() {
    {
      std::lock_guard lock(mutex_);
      --count_;
    }
    ended_.notify_all();
  }
  LockInProgress(const LockInProgress&) = delete;
  LockInProgress& operator=(const LockInProgress&) = delete;

 private:
  std::atomic<int>& count_;
  std::mutex& mutex_;
  std::condition_variable& ended_;
};

}  // namespace

Result<LockResult> VaultService::lock_and_back_up(bool answer_poisoned) {
  // First what waits for the vault, so that the lock waits for none of it: calls not yet started
  // and openings still deriving see the count move (and those deriving are answered now), a prompt
  // before the user goes, and so does a file dialog (after an export being written, if one is).
  begin_session_end();
  std::optional<LockInProgress> in_progress(std::in_place, locks_in_progress_, locks_in_progress_mutex_, locks_ended_);
  ports_.windows_hello->cancel_pending_consent();
  ports_.file_dialogs->close_open_dialogs();
  ports_.change_watcher->stop();
  auto locked = [&]() -> Result<LockResult> {
    auto guard = session_mutex_.lock();
    if (guard.poisoned()) {
      // A job died holding the lock, so the vault may be half-changed: no backup of it. But the
      // decrypted vault and its key must not stay in memory for the rest of the process.
      end_session(session_);
      if (answer_poisoned) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
      return LockResult{false};
    }
    LockResult result{false};
    if (session_) {
      result = write_lock_copies(*session_);
      end_session(session_);
    }
    return result;
  }();  // the session lock is released here, before the clipboard is touched
  in_progress.reset();
  // A prompt for the session that was on its way during the first cancel is listed now, or it finds
  // the session ended when it asks whether it is still wanted.
  ports_.windows_hello->cancel_pending_consent();
  // A secret copied from the vault leaves the clipboard with the session, not at the end of its time.
  ports_.clipboard->clear_pending_copy();
  return locked;
}

Result<void> VaultService::change_master_password(std::string_view current_password, std::string_view new_password,
                                                  std::string_view confirmation) {
  if (!is_valid_master_password_length(new_password)) return std::unexpected(AppError(AppErrorKind::WeakMasterPassword));
  if (new_password != confirmation) {
    return std::unexpected(AppError(AppErrorKind::MasterPasswordConfirmationMismatch));
  }
  const std::uint64_t ended_before = sessions_ended_.load();
  Result<void> answer = rekey_and_end_session(current_password, new_password);
  // As at a lock: once the session has ended, nothing copied from it stays on the clipboard.
  if (sessions_ended_.load() != ended_before) ports_.clipboard->clear_pending_copy();
  return answer;
}

Result<void> VaultService::rekey_and_end_session(std::string_view current_password, std::string_view new_password) {
  auto old = copy_open_session_key();
  if (!old) return std::unexpected(std::move(old.error()));
  auto key = [&]() -> Result<VaultKeyMaterial> {
    OutsideWait waiting(*this);
    if (auto verified = ports_.cipher->verify_password(old->key, current_password); !verified) {
      return std::unexpected(std::move(verified.error()));
    }
    if (current_password == new_password) return std::unexpected(AppError(AppErrorKind::SameMasterPassword));
    return ports_.cipher->new_key(new_password);
  }();
  if (!key) return std::unexpected(std::move(key.error()));

  {
    auto lock = relock_same_session(old->ended_before);
    if (!lock) return std::unexpected(std::move(lock.error()));
    VaultSession& session = lock->session();
    // Weighed as a lock weighs the folder: a newer change that the session has not taken in would
    // rank below the session's content once it is sealed under the new key. The backups found then
    // are the ones this change judges: one that comes under the old key once the new file is written
    // is another program's, made after the change.
    std::vector<std::string> found;
    {
      const AtName at = look_at_name(session);
      const VaultCopies::Survey before = survey_for(session);
      const FolderAhead ahead = copies_.weigh(session, before, at.other ? &*at.other : nullptr, !at.missing);
      if (ahead == FolderAhead::Rekeyed) return std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired));
      if (ahead == FolderAhead::Changed) return std::unexpected(AppError(AppErrorKind::NewerCopyPending));
      for (const VaultCopies::CopyFacts& copy : before.copies) {
        if (!copy.backup_name.empty()) found.push_back(copy.backup_name);
      }
    }
    // The vault as it is now, with whatever was saved while the keys were derived, naming the key it
    // replaces with those that key replaced: a copy under any of them is a retired password's.
    const std::uint64_t generation = session.vault.generation;
    std::vector<KeySalt> replaced = session.vault.replaced_keys;
    replaced.push_back(old->key.salt);
    std::vector<ContentDigest> lineage =
        lineage_after(session.file.held.content, session.vault.lineage, session.file.backed_up);
    session.vault.generation = generation_above(generation, session.file.top_generation);
    std::swap(session.vault.replaced_keys, replaced);
    std::swap(session.vault.lineage, lineage);
    auto sealed = ports_.cipher->seal(session.vault, *key);
    // Until the new file is in place the session weighs its folder under its own key, unretired.
    std::swap(session.vault.replaced_keys, replaced);
    Result<void> saved = sealed ? save_session_file(session, *sealed) : std::unexpected(std::move(sealed.error()));
    if (!saved) {
      session.vault.generation = generation;
      std::swap(session.vault.lineage, lineage);
      return std::unexpected(std::move(saved.error()));
    }
    // The file itself is saved; a backup, and what follows, are extra. With that backup under the
    // new key, no copy here is left for the old password to open: a leaked one opens nothing.
    if (auto written = ports_.backups->write_backup(*sealed, now_utc())) {
      KeyRing keys(*key);
      keys.hold(old->key);
      VaultCopies::Survey survey = copies_.survey(keys, false);
      for (VaultCopies::CopyFacts& copy : survey.copies) copy.spared = copy.spared || copy.backup_name == *written;
      (void)copies_.retire_key(survey, session.vault.id, old->key, *key, found);
    }

    // From here the file is sealed under the new key: the session, still on the old key, must end
    // whatever the quick-unlock refresh answers, or its next save would silently undo the change.
    // It ends for every call made before it, as at a lock: none of them acts on the vault opened
    // next, with the new password.
    begin_session_end();
    ports_.change_watcher->stop();
    end_session(lock->slot());
  }
  // What still waits on the person for the old session goes with it, as at a lock: otherwise the
  // refresh below would wait for a consent prompt to be answered, which holds quick unlock's state.
  ports_.windows_hello->cancel_pending_consent();
  ports_.file_dialogs->close_open_dialogs();

  // After the session's end, under the material's lock: a write for the old key on its way (a
  // step-up's refresh) either came before this one or sees the session gone and writes nothing.
  std::lock_guard material(material_mutex_);
  Result<void> answer;
  if (auto status = ports_.windows_hello->status(); status && status->enabled) {
    answer = ports_.windows_hello->store_unlock_material(old->vault_id, *key);
    // Material that could not follow the new key still holds the old one, which opens the backups
    // made before the change: quick unlock ends here and takes its material with it. The refresh
    // failure stays the answer.
    if (!answer) (void)ports_.windows_hello->disable();
  }
  return answer;
}

}  // namespace quillora
