/*
 * Gives the vault's use cases their common ground: reaching the session, refusing calls that an
 * end of the session has overtaken, and saving. A use case takes the session through
 * lock_open_session, or copies its key out, works without the lock and returns through
 * relock_same_session. persist_session seals a changed vault and hands it to save_session_file,
 * which records on the session what was written. Two counters drive the refusals: ends_begun_
 * rises as an end begins, sessions_ended_ as an open session is dropped.
 */
#include "application/use_cases/vault_service.hpp"

#include <algorithm>
#include <functional>

#include "support/unicode_text.hpp"

namespace quillora {

bool is_valid_master_password_length(std::string_view password) noexcept {
  // Counts scalar values, not bytes: twelve "é" take 24 bytes in UTF-8 but count 12, just enough.
  const std::size_t length = unicode::count_scalar_values(password);
  return length >= kMasterPasswordMinLength && length <= kMasterPasswordMaxLength;
}

namespace {

// The call the use cases of this thread serve now, if any.
thread_local VaultService::CallScope* t_current_call = nullptr;

}  // namespace

// Members are initialised in the order the class declares them, so ports_ must stay declared
// before security_audit_ and copies_, which are built from it. The hasher is dereferenced here and
// must not be null.
VaultService::VaultService(VaultServicePorts ports)
    : ports_(std::move(ports)),
      security_audit_(*ports_.hasher),
      copies_({ports_.repository, ports_.backups, ports_.cipher, ports_.hasher, ports_.utc_clock}) {}

// Scopes nest on a thread: the one found is remembered and comes back when this one is destroyed,
// so they must go in reverse order of their making.
VaultService::CallScope::CallScope(VaultService& service, std::uint64_t ends_before, std::function<void()> overtaken)
    : service_(service), ends_before_(ends_before), overtaken_(std::move(overtaken)), outer_(t_current_call) {
  t_current_call = this;
}

VaultService::CallScope::~CallScope() { t_current_call = outer_; }

VaultService::CallScope* VaultService::current_call() const noexcept {
  // Only the innermost scope is looked at, and one made for another service does not count here.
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
  // Without a call nobody could be answered early, so nothing is listed and a derivation runs to
  // its end.
  if (call_ == nullptr) return;
  auto abandonment = std::make_shared<Abandonment>();
  {
    // Listing the call and reading the count share one hold of the mutex. An end raises the count
    // before it takes this mutex, so it either finds the call listed or is noticed by the check
    // below.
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
  // The list holds bare pointers, so the call must leave it before its scope can be destroyed.
  std::erase(service_.waiting_outside_, call_);
}

void VaultService::tell_overtaken(CallScope& call) {
  // `told_` lasts as long as the scope, not the wait: in a later wait of the same call
  // `overtaken_` is not called again, but the new abandonment is given up at once.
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
  // Called once calls_mutex_ is released, so waits can start and finish meanwhile.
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
    // A lock may have begun between the gate above and getting the mutex, so the count is read
    // again now that the mutex is held.
    if (locks_in_progress_.load() != 0) continue;  // given back as the guard goes
    if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
    return SessionLock(std::move(guard), session_);
  }
}

Result<VaultService::SessionLock> VaultService::lock_open_session() {
  auto lock = lock_session();
  // SessionLock::session() does not check the slot. After this test callers may use it freely;
  // those of plain lock_session must look at the slot first.
  if (lock && !lock->slot().has_value()) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  return lock;
}

VaultService::SessionKeyCopy VaultService::copy_session_key(const VaultSession& session) const {
  // The count changes only under the session lock, which the caller holds, so it marks exactly
  // this session.
  return SessionKeyCopy{session.vault.id, session.key, sessions_ended_.load()};
}

Result<VaultService::SessionKeyCopy> VaultService::copy_open_session_key() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  return copy_session_key(lock->session());
}

Result<VaultService::SessionLock> VaultService::relock_same_session(std::uint64_t ended_before) {
  auto lock = lock_session();
  // An open slot is not proof enough: if the mark was 3 and the vault was locked and unlocked
  // since, the slot is full again but the count is 4, and the caller's key belongs to the old
  // session.
  if (lock && (!lock->slot() || sessions_ended_.load() != ended_before)) {
    return std::unexpected(AppError(AppErrorKind::VaultLocked));
  }
  return lock;
}

Result<void> VaultService::persist_session(VaultSession& session) {
  const std::uint64_t generation = session.vault.generation;
  // Worked out from the content held and the lineage as they stand before this save changes
  // either.
  std::vector<ContentDigest> lineage =
      lineage_after(session.file.held.content, session.vault.lineage, session.file.backed_up);
  session.vault.generation = generation_above(generation, session.file.top_generation);
  // After the swap the local holds the old lineage, ready to be swapped back if the save fails.
  std::swap(session.vault.lineage, lineage);
  Result<void> saved;
  if (auto sealed = ports_.cipher->seal(session.vault, session.key)) {
    saved = save_session_file(session, *sealed);
  } else {
    saved = std::unexpected(std::move(sealed.error()));
  }
  // Only generation and lineage are put back here; the use case undoes its own changes.
  if (!saved) {
    session.vault.generation = generation;
    std::swap(session.vault.lineage, lineage);
  }
  return saved;
}

// `sealed` must have been made from session.vault as it stands: on success note_own_file digests
// the vault in memory, not the sealed bytes, as the content held.
Result<void> VaultService::save_session_file(VaultSession& session, const SealedFile& sealed) {
  if (session.file.ahead >= FolderAhead::Unreadable) return std::unexpected(AppError(AppErrorKind::VaultChangedExternally));
  if (auto kept = keep_unread_file(session); !kept) return std::unexpected(std::move(kept.error()));
  // Read before the write, so that outside content arriving during it still counts as unseen.
  const std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto saved = ports_.repository->save(sealed, session.file.version, may_write_anew_for(session));
  if (!saved) {
    if (saved.error().kind() == AppErrorKind::VaultChangedExternally) {
      // The state is only ever raised here, so a graver one already noted is not lost.
      session.file.ahead = std::max(session.file.ahead, FolderAhead::Changed);
    }
    return std::unexpected(std::move(saved.error()));
  }
  note_own_file(session, *saved, outside_seen);
  return {};
}

Result<std::optional<BackupEntry>> VaultService::put_back_at_name(VaultSession& session) {
  if (!session.file.unread_at_name) return std::optional<BackupEntry>();
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  // Kept here rather than left to save_session_file so that the backup can be answered; once the
  // flag is cleared, the save's own call does nothing.
  auto kept = keep_unread_file(session);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (auto saved = save_session_file(session, *sealed); !saved) return std::unexpected(std::move(saved.error()));
  return kept;
}

Result<std::optional<BackupEntry>> VaultService::keep_unread_file(VaultSession& session) {
  if (!session.file.unread_at_name) return std::optional<BackupEntry>();
  // Only the file the session found there: anything else the save below refuses to replace.
  auto file = ports_.repository->load();
  if (!file || file->version != session.file.version) return std::optional<BackupEntry>();
  VaultCopies::Survey survey = survey_for(session);
  auto kept = copies_.keep_file(*file, survey);
  if (!kept) return std::unexpected(std::move(kept.error()));
  // Cleared only once the file is kept, so after a failure the next save tries again.
  session.file.unread_at_name = false;
  return std::optional<BackupEntry>(std::move(*kept));
}

VaultService::AtName VaultService::look_at_name(const VaultSession& session) {
  AtName at{ports_.repository->load(), false, false, std::nullopt};
  // Any other load failure leaves `missing` false, so an unreadable file is not taken for an
  // absent one.
  at.missing = !at.file && at.file.error().kind() == AppErrorKind::VaultNotFound;
  at.own = at.file && at.file->version == session.file.version;
  if (at.file && !at.own) {
    KeyRing keys(session.key);
    at.other = copies_.read(*at.file, {}, keys);
  }
  return at;
}

Result<VaultSettingsView> VaultService::settings_view(const VaultSession& session,
                                                      const Result<WindowsHelloStatus>& windows_hello) {
  auto onedrive = ports_.storage->is_onedrive_enabled();
  if (!onedrive) return std::unexpected(std::move(onedrive.error()));
  // A failed OneDrive query fails the whole view, while a failed `windows_hello` is handed on as
  // it is.
  return build_vault_settings(session, windows_hello, *onedrive);
}

Result<SecurityAuditReport> VaultService::run_security_audit() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  return security_audit_.audit(lock->session().vault);
}

UtcInstant VaultService::now_utc() const { return UtcInstant::now(*ports_.utc_clock); }

}  // namespace quillora
