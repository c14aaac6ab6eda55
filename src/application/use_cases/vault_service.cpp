#include "application/use_cases/vault_service.hpp"

#include <algorithm>

#include "support/unicode_text.hpp"

namespace quillora {

bool is_valid_master_password_length(std::string_view password) noexcept {
  const std::size_t length = unicode::count_scalar_values(password);
  return length >= kMasterPasswordMinLength && length <= kMasterPasswordMaxLength;
}

namespace {

// The call the use cases of this thread serve now, if any.
thread_local VaultService::CallScope* t_current_call = nullptr;

}  // namespace

VaultService::VaultService(VaultServicePorts ports) : ports_(std::move(ports)), security_audit_(*ports_.hasher) {}

VaultService::CallScope::CallScope(VaultService& service, std::uint64_t ends_before, std::function<void()> overtaken)
    : service_(service), ends_before_(ends_before), overtaken_(std::move(overtaken)), outer_(t_current_call) {
  t_current_call = this;
}

VaultService::CallScope::~CallScope() { t_current_call = outer_; }

VaultService::CallScope* VaultService::current_call() const noexcept {
  return t_current_call != nullptr && &t_current_call->service_ == this ? t_current_call : nullptr;
}

std::uint64_t VaultService::ends_before_now() const noexcept {
  const CallScope* call = current_call();
  return call != nullptr ? call->ends_before_ : ends_begun_.load();
}

bool VaultService::call_overtaken() const noexcept {
  const CallScope* call = current_call();
  return call != nullptr && ends_begun_.load() != call->ends_before_;
}

VaultService::OutsideWait::OutsideWait(const VaultService& service)
    : service_(service), call_(service.current_call()) {
  if (call_ == nullptr) return;
  auto abandonment = std::make_shared<Abandonment>();
  {
    std::lock_guard lock(service_.calls_mutex_);
    call_->waiting_outside_ = true;
    call_->abandonment_ = abandonment;
    service_.waiting_outside_.push_back(call_);
    // An end that began before the wait was listed did not find it: the call is answered here, and
    // nothing is derived for it.
    if (service_.ends_begun_.load() != call_->ends_before_) tell_overtaken(*call_);
  }
  derivations_.emplace(std::move(abandonment));
}

VaultService::OutsideWait::~OutsideWait() {
  if (call_ == nullptr) return;
  derivations_.reset();
  std::lock_guard lock(service_.calls_mutex_);
  call_->waiting_outside_ = false;
  call_->abandonment_.reset();
  std::erase(service_.waiting_outside_, call_);
}

void VaultService::tell_overtaken(CallScope& call) {
  if (!call.told_ && call.overtaken_) {
    call.told_ = true;
    call.overtaken_();
  }
  // Only an answered call gives its derivations up: one that nobody answered still waits for them.
  if (call.told_ && call.abandonment_) call.abandonment_->abandon();
}

void VaultService::begin_session_end() {
  const std::uint64_t ends = ends_begun_.fetch_add(1) + 1;
  {
    // Told under the mutex, which a wait takes to end, so that no call is told once its scope has gone.
    std::lock_guard lock(calls_mutex_);
    for (CallScope* call : waiting_outside_) {
      if (call->ends_before_ != ends) tell_overtaken(*call);
    }
  }
  if (ports_.on_session_end) ports_.on_session_end();
}

Result<VaultService::SessionLock> VaultService::lock_session() {
  if (call_overtaken()) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  auto lock = take_session_lock();
  // The lock that went first may have been meant for this call.
  if (lock && call_overtaken()) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  return lock;
}

Result<VaultService::SessionLock> VaultService::take_session_lock() {
  // A lock goes first: whoever waits for the session lock while one is in progress waits for it to
  // end, and whoever took the session lock meanwhile gives it back at once, so the lock waits for
  // the one holder it found, never for the queue behind it.
  for (;;) {
    {
      std::unique_lock gate(locks_in_progress_mutex_);
      locks_ended_.wait(gate, [this] { return locks_in_progress_.load() == 0; });
    }
    auto guard = session_mutex_.lock();
    if (locks_in_progress_.load() != 0) continue;  // given back as the guard goes
    if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
    return SessionLock(std::move(guard), session_);
  }
}

Result<VaultService::SessionLock> VaultService::lock_open_session() {
  auto lock = lock_session();
  if (lock && !lock->slot().has_value()) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  return lock;
}

VaultService::SessionKeyCopy VaultService::copy_session_key(const VaultSession& session) const {
  return SessionKeyCopy{session.vault.id, session.key, sessions_ended_.load()};
}

Result<VaultService::SessionKeyCopy> VaultService::copy_open_session_key() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  return copy_session_key(lock->session());
}

Result<VaultService::SessionLock> VaultService::relock_same_session(std::uint64_t ended_before) {
  auto lock = lock_session();
  if (lock && (!lock->slot() || sessions_ended_.load() != ended_before)) {
    return std::unexpected(AppError(AppErrorKind::VaultLocked));
  }
  return lock;
}

Result<void> VaultService::persist_session(VaultSession& session) {
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  return save_session_file(session, *sealed);
}

Result<void> VaultService::save_session_file(VaultSession& session, const SealedFile& sealed) {
  if (session.file.ahead >= FolderAhead::Unreadable) return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
  const std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto saved = ports_.repository->save(sealed, session.file.version, may_write_anew_for(session));
  if (!saved) {
    if (saved.error().kind() == AppErrorKind::VaultChangedExternally) {
      session.file.ahead = std::max(session.file.ahead, FolderAhead::Changed);
    }
    return std::unexpected(std::move(saved.error()));
  }
  note_own_file(session, *saved, outside_seen);
  return {};
}

FolderAhead VaultService::folder_ahead_while_missing(VaultSession& session) {
  FolderAhead& ahead = session.file.ahead;
  if (ahead != FolderAhead::Current) return ahead;
  if (ports_.repository->outside_contents_seen() != session.file.outside_seen) return ahead = FolderAhead::Changed;

  // A copy tells only where it opens under the session's key with a later change of this vault, or
  // where it was sealed under another key after this session opened: every change of the master
  // password made here ends the session, so such a copy was made elsewhere.
  const auto judge = [&](const SealedFile& bytes, const UtcInstant& arrived_at) {
    auto opened = ports_.cipher->open_with_key(bytes, session.key);
    if (!opened) {
      if (opened.error().kind() == AppErrorKind::SyncReauthenticationRequired && arrived_at >= session.unlocked_at) {
        ahead = FolderAhead::Rekeyed;
      }
      return;
    }
    if (opened->vault.id == session.vault.id && opened->vault.updated_at > session.file.changed_at) {
      ahead = std::max(ahead, FolderAhead::Changed);
    }
  };
  if (auto previous = ports_.repository->load_previous_version(); previous && *previous) {
    judge((*previous)->file.bytes, (*previous)->saved_at);
  }
  if (auto backups = ports_.backups->list_backups()) {
    for (const BackupEntry& backup : *backups) {
      if (ahead == FolderAhead::Rekeyed) break;
      if (auto read = ports_.backups->read_backup(backup.name)) judge(read->bytes, std::max(backup.saved_at, backup.arrived_at));
    }
  }
  return ahead;
}

LockResult VaultService::write_lock_copies(VaultSession& session) {
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return {};
  // Deleted since the last save, the vault file would leave the next unlock an older copy. The
  // session is what that save wrote, so it is written anew where nothing has the name and the folder
  // has not moved past it; an existing file is left alone. Its failure only leaves the file missing,
  // as it was: the lock goes on.
  bool current = session.file.ahead == FolderAhead::Current;
  bool file_there = false;
  if (current) {
    auto put = ports_.repository->write_if_missing(*sealed, may_write_anew_for(session));
    file_there = put && !*put;
    current = session.file.ahead == FolderAhead::Current;
  }
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return {};
  if (*onedrive) {
    // A backup in the synced folder reaches every machine: one made from contents that the folder
    // has moved past (another machine's save, a new master password) would push a newer one out,
    // and carry the data to whoever knows the retired password. Only a session that holds what the
    // file holds makes one.
    if (current && file_there) {
      auto holds = ports_.repository->holds(session.file.version);
      current = holds && *holds;
      // Another machine's content: whether it is under another key, the person is told at the sign-in.
      if (holds && !*holds) {
        if (auto file = ports_.repository->load()) {
          auto opened = ports_.cipher->open_with_key(file->bytes, session.key);
          if (!opened && opened.error().kind() == AppErrorKind::SyncReauthenticationRequired) {
            session.file.ahead = FolderAhead::Rekeyed;
          }
        }
      }
    }
    if (!current) return LockResult{false, session.file.ahead == FolderAhead::Rekeyed};
  }
  // The backup is a courtesy of locking: its failure only shows as backupCreated false.
  return LockResult{ports_.backups->write_backup(*sealed, now_utc()).has_value(),
                    session.file.ahead == FolderAhead::Rekeyed};
}

Result<VaultService::OpenedFromFolder> VaultService::open_vault_folder(const VaultOpener& open) {
  const std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto file = ports_.repository->load();
  if (file) {
    auto opened = open(file->bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const UtcInstant changed_at = opened->vault.updated_at;
    return OpenedFromFolder{std::move(*opened), VaultFileStanding{file->version, outside_seen, changed_at}, std::nullopt};
  }
  if (file.error().kind() != AppErrorKind::VaultNotFound) return std::unexpected(std::move(file.error()));

  // Nothing has the vault file's name: the copies beside it, the newest first.
  struct Copy {
    RestoredCopy restored;
    // When it came to be in the folder, as late as the folder tells: a backup's name carries the
    // clock of the machine that made it, its file the time it arrived here.
    UtcInstant arrived_at;
    std::optional<LoadedVaultFile> file;  // read as its turn comes; the `.bak` is read at once
    std::string backup_name;
    std::size_t listed = 0;  // its place as listed: `.bak` first, then the backups newest first
  };
  std::vector<Copy> copies;
  if (auto previous = ports_.repository->load_previous_version(); previous && *previous) {
    const UtcInstant saved_at = (*previous)->saved_at;
    copies.push_back({{VaultCopyKind::PreviousVersion, saved_at}, saved_at, std::move((*previous)->file), {}, copies.size()});
  }
  if (auto backups = ports_.backups->list_backups()) {
    for (BackupEntry& backup : *backups) {
      copies.push_back({{VaultCopyKind::Backup, backup.saved_at}, std::max(backup.saved_at, backup.arrived_at), std::nullopt,
                        std::move(backup.name), copies.size()});
    }
  }
  // Copies that came at the same time keep the order they were listed in. Not std::stable_sort,
  // which libstdc++ 12 builds on a helper that clang warns is deprecated.
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.arrived_at != b.arrived_at ? a.arrived_at > b.arrived_at : a.listed < b.listed;
  });
  const auto read = [this](Copy& copy) -> bool {
    if (!copy.file) {
      auto bytes = ports_.backups->read_backup(copy.backup_name);
      if (!bytes) return false;
      copy.file = std::move(*bytes);
    }
    return true;
  };

  std::optional<OpenedFromFolder> chosen;
  // Where every copy was passed over, why the last one was.
  AppError passed_over = AppError(AppErrorKind::VaultNotFound);
  std::size_t first = 0;
  for (; first < copies.size() && !chosen; ++first) {
    Copy& copy = copies[first];
    if (!read(copy)) continue;
    auto opened = open(copy.file->bytes);
    if (!opened) {
      const AppErrorKind kind = opened.error().kind();
      if (kind == AppErrorKind::VaultCorrupted || kind == AppErrorKind::UnsupportedVaultVersion) {
        passed_over = std::move(opened.error());
        continue;
      }
      return std::unexpected(std::move(opened.error()));
    }
    const UtcInstant changed_at = opened->vault.updated_at;
    chosen = OpenedFromFolder{std::move(*opened), VaultFileStanding{copy.file->version, outside_seen, changed_at},
                              copy.restored};
  }
  if (!chosen) return std::unexpected(std::move(passed_over));
  // An older copy under the same key may still hold the later change: a stale machine's lock backup
  // is newer than the `.bak` it never saw.
  for (std::size_t i = first; i < copies.size(); ++i) {
    Copy& copy = copies[i];
    if (!read(copy)) continue;
    auto other = ports_.cipher->open_with_key(copy.file->bytes, chosen->opened.key);
    if (!other || other->vault.id != chosen->opened.vault.id ||
        other->vault.updated_at <= chosen->opened.vault.updated_at) {
      continue;
    }
    chosen->opened.vault = std::move(other->vault);
    chosen->opened.migrated = other->migrated;
    chosen->file.version = copy.file->version;
    chosen->file.changed_at = chosen->opened.vault.updated_at;
    chosen->restored_from = copy.restored;
  }
  return std::move(*chosen);
}

Result<VaultSettingsView> VaultService::settings_view(const VaultSession& session,
                                                      const Result<WindowsHelloStatus>& windows_hello) {
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return std::unexpected(std::move(onedrive.error()));
  return build_vault_settings(session, windows_hello, *onedrive);
}

Result<SecurityAuditReport> VaultService::run_security_audit() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  return security_audit_.audit(lock->session().vault);
}

UtcInstant VaultService::now_utc() const { return UtcInstant::now(*ports_.utc_clock); }

}  // namespace quillora
