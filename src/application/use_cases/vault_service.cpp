#include "application/use_cases/vault_service.hpp"

#include <algorithm>
#include <functional>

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

void VaultService::visit_copies(const std::function<void(CopyBeside&)>& visit) {
  if (auto backups = ports_.backups->list_backups()) {
    for (BackupEntry& backup : *backups) {
      auto read = ports_.backups->read_backup(backup.name);
      if (!read) continue;
      CopyBeside copy{{VaultCopyKind::Backup, backup.saved_at}, std::move(*read)};
      visit(copy);
    }
  }
  // Last: the `.bak` is the vault file as it was before its last save, which a lock after that save
  // backed up again, and no time it carries can say otherwise.
  if (auto previous = ports_.repository->load_previous_version(); previous && *previous) {
    CopyBeside copy{{VaultCopyKind::PreviousVersion, (*previous)->saved_at}, std::move((*previous)->file)};
    visit(copy);
  }
}

void VaultService::weigh_unknown_content(VaultSession& session, const SealedFile& bytes) {
  auto opened = ports_.cipher->open_with_key(bytes, session.key);
  FolderAhead found = FolderAhead::Current;
  if (!opened) {
    if (opened.error().kind() == AppErrorKind::SyncReauthenticationRequired) found = FolderAhead::Rekeyed;
  } else if (opened->vault.id == session.vault.id) {
    found = FolderAhead::Changed;
  }
  session.file.ahead = std::max(session.file.ahead, found);
}

FolderAhead VaultService::folder_ahead_while_missing(VaultSession& session) {
  FolderAhead& ahead = session.file.ahead;
  if (ahead != FolderAhead::Current) return ahead;
  if (ports_.repository->outside_contents_seen() != session.file.outside_seen) ahead = FolderAhead::Changed;
  // Weighed even so: a copy under another key tells the person more.
  visit_copies([&](CopyBeside& copy) {
    if (!session.file.knows(copy.file.version)) weigh_unknown_content(session, copy.file.bytes);
  });
  return ahead;
}

VaultService::FileAtLock VaultService::settle_file_at_lock(VaultSession& session, const SealedFile& sealed) {
  if (session.file.ahead == FolderAhead::Current) {
    // Deleted since the last save, the vault file would leave the next unlock an older copy: the
    // session is what that save wrote, so it is written anew where nothing has the name and the
    // folder has not moved past it. An existing file is left alone.
    auto put = ports_.repository->write_if_missing(sealed, may_write_anew_for(session));
    if (put && *put) return FileAtLock::Session;
    if (put) {
      auto holds = ports_.repository->holds(session.file.version);
      if (holds && *holds) return FileAtLock::Session;
    } else if (put.error().kind() != AppErrorKind::VaultGoneAfterOutsideChange) {
      // Something else has the name, or the write failed: the copies alone can say whether the folder
      // moved on.
      if (folder_ahead_while_missing(session) == FolderAhead::Current) return FileAtLock::Session;
    }
  }
  auto file = ports_.repository->load();
  if (!file) return file.error().kind() == AppErrorKind::VaultNotFound ? FileAtLock::Missing : FileAtLock::Other;
  // Whose content it is, and under which key, the sign-in says.
  if (session.file.ahead != FolderAhead::Rekeyed && !session.file.knows(file->version)) {
    weigh_unknown_content(session, file->bytes);
  }
  return FileAtLock::Other;
}

LockResult VaultService::write_lock_copies(VaultSession& session) {
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return {};
  const FileAtLock file = settle_file_at_lock(session, *sealed);
  const bool rekeyed = session.file.ahead == FolderAhead::Rekeyed;
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return LockResult{false, rekeyed};
  // A backup decides the next unlock wherever it is the newest copy and the vault file is gone: one
  // under the retired key would open with the retired password, and one from contents the folder
  // has moved past would stand in for the write that moved it. In OneDrive a backup also reaches every
  // machine, where it would push a newer one out: there only a session that holds what the file holds
  // makes one. A local one beside another file stays the person's own record of the session.
  const bool backup = !rekeyed && (file == FileAtLock::Session || (!*onedrive && file == FileAtLock::Other));
  if (!backup) return LockResult{false, rekeyed};
  // The backup is a courtesy of locking: its failure only shows as backupCreated false.
  return LockResult{ports_.backups->write_backup(*sealed, now_utc()).has_value(), false};
}

Result<VaultService::OpenedFromFolder> VaultService::open_vault_folder(const VaultOpener& open) {
  const std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto file = ports_.repository->load();
  if (!file && file.error().kind() != AppErrorKind::VaultNotFound) return std::unexpected(std::move(file.error()));
  VaultFileStanding standing{{}, outside_seen, {}};
  if (file) {
    auto opened = open(file->bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    standing.version = file->version;
    standing.known.push_back(file->version);
    visit_copies([&](CopyBeside& copy) { standing.known.push_back(copy.file.version); });
    return OpenedFromFolder{std::move(*opened), std::move(standing), std::nullopt};
  }

  // Nothing has the vault file's name: the newest copy that is a vault opens, and its key decides.
  // Where it does not open, an older copy that does shows a password (or key) the master password was
  // changed from: what it opens, the change replaced, and it never opens again.
  std::optional<OpenedFromFolder> chosen;
  std::optional<AppError> refused;
  bool retired = false;
  // Where every copy is passed over, why the last one was.
  AppError passed_over = AppError(AppErrorKind::VaultNotFound);
  visit_copies([&](CopyBeside& copy) {
    standing.known.push_back(copy.file.version);
    const bool deciding = !chosen && !refused;
    const bool looking_for_retired = refused && !retired && (refused->kind() == AppErrorKind::InvalidMasterPassword ||
                                                             refused->kind() == AppErrorKind::SyncReauthenticationRequired);
    if (!deciding && !looking_for_retired) return;
    auto opened = open(copy.file.bytes);
    if (looking_for_retired) {
      retired = opened.has_value();
      return;
    }
    if (opened) {
      standing.version = copy.file.version;
      chosen = OpenedFromFolder{std::move(*opened), {}, copy.restored};
      return;
    }
    const AppErrorKind kind = opened.error().kind();
    if (kind == AppErrorKind::VaultCorrupted || kind == AppErrorKind::UnsupportedVaultVersion) {
      passed_over = std::move(opened.error());
    } else {
      refused = std::move(opened.error());
    }
  });
  if (retired) return std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired));
  if (refused) return std::unexpected(std::move(*refused));
  if (!chosen) return std::unexpected(std::move(passed_over));
  chosen->file = std::move(standing);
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
