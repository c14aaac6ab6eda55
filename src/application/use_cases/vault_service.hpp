#pragma once
// The one object behind every vault command: nine ports and one session slot under one mutex.
//
// Every use case is a plain blocking method run on a worker thread, and follows one shape: check what
// needs no vault; take the session lock; change the vault in memory; seal and save at once; and when
// sealing or saving fails, put back every value it changed, so that the vault in memory always holds
// what was last saved or taken in (its generation raised where it was taken in below a copy). The
// session lock is taken first whenever other locks are involved, and is never held across a
// clipboard call, a file dialog, a consent prompt or a key derivation: a use case that needs one
// copies out what it needs, lets the lock go, and on taking it again goes on only while the session
// it began with is still the one open (VaultLocked otherwise). Nor is it held while another process
// is asked anything (polkit, the keyring). A lock goes ahead of every use case still waiting for the
// session lock, so it waits for one holder at the most.
//
// A use case runs for a call made to the vault as it was at one moment (CallScope): an end of the
// session begun since then (a lock, or a change of the master password) was meant for whatever the
// call would read, change, open or show, and the call goes no further. Without a CallScope, a use case
// goes by the vault as it was when the use case started.
//
// Thread safety: every public method may be called from any thread at any time.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "application/ports/external_change_watcher.hpp"
#include "application/ports/secret_clipboard.hpp"
#include "application/ports/sha256_hasher.hpp"
#include "application/ports/storage_locator.hpp"
#include "application/ports/transfer_cipher.hpp"
#include "application/ports/transfer_file_dialogs.hpp"
#include "application/ports/vault_backups.hpp"
#include "application/ports/vault_cipher.hpp"
#include "application/ports/vault_repository.hpp"
#include "application/ports/windows_hello_unlock.hpp"
#include "application/use_cases/copy_order.hpp"
#include "application/use_cases/credential_inputs.hpp"
#include "application/use_cases/credential_overview.hpp"
#include "application/use_cases/folder_records.hpp"
#include "application/use_cases/password_history_records.hpp"
#include "application/use_cases/secret_access.hpp"
#include "application/use_cases/sync_records.hpp"
#include "application/use_cases/transfer_records.hpp"
#include "application/use_cases/security_audit_service.hpp"
#include "application/use_cases/vault_records.hpp"
#include "application/use_cases/vault_copies.hpp"
#include "application/use_cases/vault_session.hpp"
#include "application/use_cases/vault_settings.hpp"
#include "support/abandonable_work.hpp"
#include "support/clocks.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/random_source.hpp"

namespace quillora {

// The ports in their fixed order, then the clocks and the random source the use cases read.
struct VaultServicePorts {
  std::shared_ptr<VaultRepository> repository;
  std::shared_ptr<VaultCipher> cipher;
  std::shared_ptr<SecretClipboard> clipboard;
  std::shared_ptr<TransferCipher> transfer_cipher;
  std::shared_ptr<TransferFileDialogs> file_dialogs;
  std::shared_ptr<VaultBackups> backups;
  std::shared_ptr<StorageLocator> storage;
  std::shared_ptr<ExternalChangeWatcher> change_watcher;
  std::shared_ptr<WindowsHelloUnlock> windows_hello;
  std::shared_ptr<const UtcClock> utc_clock;
  std::shared_ptr<const MonotonicClock> monotonic_clock;
  std::shared_ptr<RandomSource> random;
  std::shared_ptr<const Sha256Hasher> hasher;  // for the security audit
  // Told, on the thread of the end, as each end of a session begins (a lock, a change of the master
  // password), so that what shows the vault outside the pages (the quick-search window) goes with
  // it. May be empty; must not block and must not call the service.
  std::function<void()> on_session_end = nullptr;
};

// A master password counts 12 to 1024 Unicode scalar values, as received.
inline constexpr std::size_t kMasterPasswordMinLength = 12;
inline constexpr std::size_t kMasterPasswordMaxLength = 1024;

class VaultService {
 public:
  explicit VaultService(VaultServicePorts ports);
  VaultService(const VaultService&) = delete;
  VaultService& operator=(const VaultService&) = delete;

  const VaultServicePorts& ports() const noexcept { return ports_; }

  // ---- The vault's life --------------------------------------------------------------------------
  Result<VaultStatus> get_vault_status();
  // Both derive a key without the session lock; an end of a session begun meanwhile leaves the
  // vault locked (VaultLocked), and a new vault is then not written. A vault file that another
  // program wrote while the key was derived is kept: VaultAlreadyExists when creating, and
  // VaultChangedExternally from an unlock whose upgraded vault is saved. Where nothing has the vault
  // file's name, or the file there is under a key the password's own copies name as replaced, an
  // unlock opens the newest copy beside it that the password opens (VaultCopies::open) and says so
  // (SessionInfo::restored_from); the file is written with the next save (a file there kept as a
  // backup first), or anew at the lock.
  Result<SessionInfo> create_vault(std::string_view master_password);
  Result<SessionInfo> unlock_vault(std::string_view master_password);
  // Every end of a session (both locks, and the change of the master password) also clears a secret
  // copied from the vault that is still on the clipboard (SecretClipboard::clear_pending_copy).
  // Both locks first end what waits for the vault, and wait for none of it: a consent prompt before
  // the user is cancelled (its use case answers WindowsHelloFailed), an export's or import's file
  // dialog is closed (its use case answers VaultLocked, and no file is written), a call made before
  // the lock that has not started yet is not run (see session_ends_begun), and a vault being opened
  // meanwhile gets no session.
  Result<LockResult> lock_vault();
  // Called when the main window closes or the desktop session ends; never fails. It waits for the
  // session lock, so it runs as a job: never on the desktop's main thread.
  void lock_on_exit();
  // How many ends of a session have begun: a lock counts as it begins, a change of the master
  // password as it ends the session. A call reads it as it is made; an end has come in between when
  // the count differs later, and the call is refused as the lock refuses it (CallScope). Never blocks.
  std::uint64_t session_ends_begun() const noexcept { return ends_begun_.load(); }

  // While it lives, the use cases run on its thread serve one call, made when session_ends_begun()
  // answered `ends_before`. Once an end of a session has begun since then, the call goes no further:
  // every step that takes the session answers VaultLocked, and so does every step after a dialog, a
  // file read or a key derivation. When such an end begins while the call waits outside the session
  // (a key derivation, with its wait for a turn, or an import file being read), `overtaken` is called
  // at once, on the thread of the end, so that the call is answered then rather than when the wait
  // is over; what the wait yields is dropped, and a key derivation it waits for is abandoned
  // (support/abandonable_work.hpp): neither the call's thread nor anything after it waits for that
  // derivation any more. An end begun before the wait starts is told as the wait starts, and nothing
  // is derived for it. `overtaken` is called at most once, must not block and must not call this
  // service.
  // REQUIRES: made and destroyed on the thread that runs the use cases, around them.
  class CallScope {
   public:
    CallScope(VaultService& service, std::uint64_t ends_before, std::function<void()> overtaken);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    friend class VaultService;
    VaultService& service_;
    const std::uint64_t ends_before_;
    std::function<void()> overtaken_;
    CallScope* outer_;  // the scope this one stands in for on its thread
    // All three under the service's calls_mutex_.
    bool waiting_outside_ = false;
    bool told_ = false;
    // What the derivations of the wait outside go by, while it lasts.
    std::shared_ptr<Abandonment> abandonment_;
  };
  // Re-keys the file, refreshes the quick-unlock material with the new key when quick unlock is on
  // (a failed refresh turns it off and is answered), and ends the session on success; as a lock
  // does, that end cancels the consent prompts and closes the file dialogs still open for it. The
  // folder is weighed as a lock weighs it: a session behind it is refused, NewerCopyPending where a
  // newer change is not taken in yet, SyncReauthenticationRequired where its key is retired already,
  // so that no older content ranks above a newer copy's through the new key.
  Result<void> change_master_password(std::string_view current_password, std::string_view new_password,
                                      std::string_view confirmation);

  // ---- Folders and profile; Windows Hello and OneDrive -------------------------------------------
  // Folders in order of their full lower-case names (UTF-8 byte order, equal names in vault order).
  Result<std::vector<FolderSummary>> list_folders();
  // The name is trimmed and must hold 1 to 80 scalar values; a name equal to another folder's once
  // A-Z are folded clashes. InvalidFolder, FolderNotFound, NoChangesDetected (same name).
  Result<FolderSummary> create_folder(std::string_view name);
  Result<FolderSummary> rename_folder(std::string_view folder_id, std::string_view name);
  // The folder's web credentials and notes lose their folder and are counted; none is deleted.
  Result<FolderDeletionResult> delete_folder(std::string_view folder_id);
  Result<UserProfile> get_user_profile();
  // Replaces all three texts, trimmed; no picture (or a blank one) removes a stored picture.
  // InvalidProfile, NoChangesDetected.
  Result<UserProfile> update_user_profile(std::string_view name, std::string_view email,
                                          std::optional<std::string_view> avatar_data_url);
  // Opens the vault with the stored quick-unlock key after the user's consent; the consent and the
  // file work run without the session lock.
  Result<SessionInfo> unlock_vault_with_windows_hello();
  // Turning on asks for consent and stores the session's key (VaultLocked without a session, or when
  // the session ends before the key is stored, in which case quick unlock is turned off again);
  // turning off removes the stored key with or without a session. Answers nothing: the command then
  // reads the settings, which answer VaultLocked on a locked vault.
  Result<void> set_windows_hello_enabled(bool enabled);
  // Takes over a vault that another machine left in OneDrive, when this machine has none.
  Result<SessionInfo> recover_onedrive_vault(std::string_view master_password);
  // Replaces the session's vault with the file changed outside the program, under the same key: in
  // OneDrive, and in the local folder after a save refused because the file changed outside
  // (OneDriveNotFound otherwise). What the session held goes to a backup first where no copy beside
  // the file holds it (kept_at; BackupFailure, and the session stays as it was, when that fails).
  // When the file it read cannot be taken in, the session stays as it was but saves no more until a
  // reload succeeds; a file under a key the session's content names as replaced is older than the
  // session, which stays and replaces it with its next save. In OneDrive the vault's flag is turned
  // on where the file says off. A vault file that is gone is nothing to take in: the session stays
  // and is written anew as the vault file (written_back), unless the folder had moved past it first:
  // VaultGoneAfterOutsideChange, or SyncReauthenticationRequired where a copy beside the file shows
  // the master password changed elsewhere; nothing is written then.
  Result<SyncReloadResult> reload_synced_vault();
  // Moves the vault into OneDrive or back, with the watcher; the session lock is held throughout. The
  // request is compared with where the vault file lives, as the settings show it.
  Result<VaultSettingsView> set_onedrive_sync(bool enabled);

 private:
  // After a failed move the vault may still lie in OneDrive with a session open: keep the watcher on
  // it, or outside changes go unnoticed and the next save overwrites them. Drops every failure.
  void keep_watching_if_in_onedrive();

 public:

  // ---- Vault settings and sharing, password history, revealing and copying secrets ---------------
  // Identifier texts that are not UUIDs answer the entity's not-found error before the session lock
  // is taken. Copies take their text out of the vault under the session lock and call the clipboard
  // only after releasing it; the copy is wiped whatever the clipboard answers.
  Result<VaultSettingsView> get_vault_settings();
  // InvalidClipboardTtl outside 15 to 90 seconds; the value already held is answered without a save.
  Result<VaultSettingsView> set_clipboard_ttl(std::uint64_t seconds);
  // Turning sharing off also closes the sharing window; turning it on opens none.
  Result<VaultSettingsView> set_allow_credential_sharing(bool allow);
  // Opens (or restarts) the five-minute sharing window once the master password is verified (one key
  // derivation, without the session lock); answers when the window ends. SharingDisabled,
  // InvalidMasterPassword, VaultLocked also when the session ends during the derivation.
  Result<UtcInstant> begin_share_session(std::string_view master_password);
  // Copies a web credential's share text. SharingDisabled, SharingSessionRequired, CredentialNotFound,
  // CredentialTypeMismatch, ClipboardFailure.
  Result<void> copy_credential_share_text(std::string_view credential_id);
  // A web credential's replaced passwords, newest first, without the passwords.
  // CredentialNotFound, CredentialTypeMismatch.
  Result<std::vector<PasswordHistoryItem>> list_password_history(std::string_view credential_id);
  // As the list, and PasswordHistoryNotFound for an entry this credential's history does not hold.
  Result<SecretString> reveal_password_history(std::string_view credential_id, std::string_view history_id);
  Result<void> copy_password_history(std::string_view credential_id, std::string_view history_id);
  // The chosen old password becomes the current one; the replaced one becomes the newest entry, so
  // the history keeps its size. A failed save puts back ids, order, times and texts exactly.
  Result<CredentialOverview> restore_password_history(std::string_view credential_id, std::string_view history_id);
  // The secret fields of one credential of the kind each names. CredentialNotFound,
  // CredentialTypeMismatch, and for copies ClipboardFailure.
  Result<SecretString> reveal_password(std::string_view credential_id);
  Result<void> copy_credential_password(std::string_view credential_id);
  Result<void> copy_credential_username(std::string_view credential_id);
  Result<SecretString> reveal_secure_note(std::string_view credential_id);
  Result<void> copy_secure_note(std::string_view credential_id);
  Result<void> copy_bank_cardholder(std::string_view credential_id);
  Result<void> copy_bank_card_number(std::string_view credential_id);
  Result<void> copy_bank_expiration(std::string_view credential_id);
  // A card's security code or PIN, after a second proof of identity taken without the session lock
  // and before the card is looked up: the quick-unlock consent, or the master password when one is
  // given (an empty one too). Without either: SensitiveAuthenticationRequired; VaultLocked when the
  // session ends during the proof. Copies last 15 seconds.
  Result<SecretString> reveal_bank_secret(std::string_view credential_id, BankSecretField field,
                                          std::optional<std::string_view> master_password);
  Result<void> copy_bank_secret(std::string_view credential_id, BankSecretField field,
                                std::optional<std::string_view> master_password);
  // Copies a generated password as given; needs an open vault for its clipboard time.
  Result<void> copy_generated_password(std::string_view password);
  // The quick-access list: every credential in vault order, without its secrets.
  Result<std::vector<SpotlightEntry>> list_spotlight_items();
  // Copies a credential's main secret (password, card number or note) without a kind check.
  Result<void> copy_spotlight_secret(std::string_view credential_id);

 private:
  // A text taken out of the vault under the session lock, to be copied once the lock is released.
  struct ClipboardCopy {
    SecretString text;
    ClipboardTtl ttl;
  };
  // Takes a text out of the vault with `take` (which takes and releases the session lock) and hands
  // it to the clipboard, or answers the failure met while taking it; the text is wiped on every
  // path. When the session ends between the take and the write, the lock's clearing of the
  // clipboard came too early for this copy: it is cleared here instead, so no copy outlives its
  // session, and answered VaultLocked as a copy from a locked vault is, since nothing stays to paste.
  // REQUIRES: the session lock is NOT held.
  Result<void> send_to_clipboard(const std::function<Result<ClipboardCopy>()>& take);
  // What a failed restore needs to put the history back as it was.
  struct HistoryRestoreUndo;
  // Stamps the restored credential and the vault with `undo.changed_at`, seals and saves; on failure
  // undoes the restore in memory and answers the failure. REQUIRES: the session lock.
  Result<void> persist_history_restore(VaultSession& session, HistoryRestoreUndo undo);
  // The field a reveal or copy reads from a credential, or null when the credential is of another kind.
  using SecretFieldOf = const SecretString* (*)(const Credential&);
  // A copy of the field with the vault's clipboard time, taken under the session lock, which is
  // released when this returns. CredentialNotFound, CredentialTypeMismatch.
  Result<ClipboardCopy> take_secret(std::string_view credential_id, SecretFieldOf field);
  // As take_secret for a card's security code or PIN, after verify_sensitive_action.
  Result<SecretString> take_bank_secret(std::string_view credential_id, BankSecretField field,
                                        std::optional<std::string_view> master_password, std::string_view prompt);
  struct SessionKeyCopy;
  // The second proof of identity for a card's secrets; may wait on the user or derive a key.
  // REQUIRES: the session lock is NOT held.
  Result<void> verify_sensitive_action(const SessionKeyCopy& session, std::optional<std::string_view> master_password,
                                       std::string_view prompt);

 public:

  // ---- Security audit ----------------------------------------------------------------------------
  // Reads only; the whole audit runs under the session lock so the vault cannot change under it.
  Result<SecurityAuditReport> run_security_audit();

  // ---- Export and import -------------------------------------------------------------------------
  // Writes the chosen credentials, in vault order and each once, into a `.qz` file sealed under an
  // export password that must not be the master password. Checks in this order: WeakExportPassword
  // (12 to 1024 scalar values), ExportPasswordConfirmationMismatch (byte for byte), DataExportFailed
  // (1 to 10,000 identifier texts), the session, ExportPasswordMatchesMaster, CredentialNotFound.
  // Both key derivations, and the save dialog, run without the session lock (VaultLocked when the
  // session ends or a lock begins meanwhile, which closes the dialog and writes no file); a cancelled
  // dialog answers {cancelled, no name, 0}.
  Result<ExportResult> export_credentials(std::string_view export_password, std::string_view confirmation,
                                          std::span<const std::string> credential_ids);
  // Picks, opens, reads and checks a `.qz` file without the session lock, then keeps its records for
  // 600 seconds as the session's pending import (replacing any other) and answers the preview with
  // its duplicate flags. InvalidImportFile for every fault of the password length, the file or its
  // records; InvalidImportExtension. A cancelled dialog changes nothing. VaultLocked when a lock
  // begins or the session ends while the dialog is open (which closes it), while the file is read and
  // its key derived, or before its records are kept: a file is previewed for the session it was
  // chosen in, or for none.
  Result<ImportPreview> prepare_import(std::string_view export_password);
  // Drops the pending import. ImportSessionExpired for an identifier that is not the pending one's,
  // for none pending and for one past its deadline (which is dropped).
  Result<void> cancel_import(std::string_view import_session_id);
  // Adds the pending import's records in one save, making folders for unknown names; with detection
  // on, a web record whose url and user name the vault holds (counting records added before it) is
  // skipped or overwrites that credential in place. A failed save puts the vault back exactly and
  // keeps the pending import for another try. ImportSessionExpired as for cancel_import.
  Result<ImportResult> commit_import(std::string_view import_session_id, bool detect_duplicates,
                                     DuplicateStrategy strategy);

  // ---- Credentials -------------------------------------------------------------------------------
  // Changes are saved before they answer and put back exactly (positions, counts, texts, times) when
  // sealing or saving fails. Identifier texts that are not UUIDs answer CredentialNotFound before the
  // session lock is taken.
  // Every credential in stored order, without secrets.
  Result<std::vector<CredentialOverview>> list_credentials();
  // Judged as received (only names, cardholder names and expirations are trimmed by their rules),
  // stored trimmed as the kind says; appended last. InvalidCredential, FolderNotFound.
  Result<CredentialOverview> create_credential(const CreateCredentialInput& input);
  // Trimmed first, then judged; keeps the credential's place, id and creation time. An absent or
  // empty secret keeps the stored one; a replaced web password goes to the history, which keeps the
  // newest five. CredentialTypeMismatch, InvalidCredential, FolderNotFound, NoChangesDetected.
  Result<CredentialOverview> update_credential(const UpdateCredentialInput& input);
  // A copy with its own id and times and no password history, appended last.
  Result<CredentialOverview> clone_credential(std::string_view credential_id);
  // Answers the removed credential's id.
  Result<Uuid> delete_credential(std::string_view credential_id);
  // The flag already held is answered without a save.
  Result<CredentialOverview> set_credential_favorite(std::string_view credential_id, bool favorite);

 private:
  // Exclusive access to the session slot while it lives.
  class SessionLock {
   public:
    std::optional<VaultSession>& slot() noexcept { return *slot_; }
    VaultSession& session() noexcept { return **slot_; }

   private:
    friend class VaultService;
    SessionLock(PoisonableMutex::Guard guard, std::optional<VaultSession>& slot)
        : guard_(std::move(guard)), slot_(&slot) {}
    PoisonableMutex::Guard guard_;
    std::optional<VaultSession>* slot_;
  };

  // SessionUnavailable when a holder died with the lock (the lock is released again first). Lets
  // every lock that has begun go first. VaultLocked, without waiting, for a call that an end of a
  // session has overtaken (CallScope).
  Result<SessionLock> lock_session();
  // As lock_session, for whichever call.
  Result<SessionLock> take_session_lock();
  // As lock_session, and VaultLocked when no session is open.
  Result<SessionLock> lock_open_session();
  // What a key derivation or a consent prompt needs of the open session, copied out so that it runs
  // without the session lock.
  struct SessionKeyCopy {
    Uuid vault_id;
    VaultKeyMaterial key;
    std::uint64_t ended_before;  // sessions_ended_ as it was copied: the session's mark
  };
  // REQUIRES: the session lock.
  SessionKeyCopy copy_session_key(const VaultSession& session) const;
  // The same, taking the session lock and letting it go again. VaultLocked, SessionUnavailable.
  Result<SessionKeyCopy> copy_open_session_key();
  // Whether a consent prompt for `session` is still wanted: its session has not ended. A lock ends the
  // session before it cancels the prompts a second time, so a prompt is either cancelled or refused.
  ConsentStillWanted still_wanted_for(const SessionKeyCopy& session) const {
    return [this, ended_before = session.ended_before] { return sessions_ended_.load() == ended_before; };
  }
  // Whether a file dialog is still wanted: no end of a session has begun since `ends_before` and no
  // session has ended since `ended_before`. Asked as the dialog is about to be shown and before the
  // export is written, in step with close_open_dialogs, which every end of a session calls after
  // counting itself, so a dialog is either closed or never shown.
  DialogStillWanted dialog_still_wanted(std::uint64_t ends_before, std::uint64_t ended_before) const {
    return [this, ends_before, ended_before] {
      return ends_begun_.load() == ends_before && sessions_ended_.load() == ended_before;
    };
  }
  // The count of ends begun that the running use case goes by: its call's (CallScope), or else the
  // count now. Read once, as the use case starts.
  std::uint64_t ends_before_now() const noexcept;
  // The call the running use case serves, when it serves one of this service.
  CallScope* current_call() const noexcept;
  // Whether an end of a session has begun since the call the running use case serves was made.
  bool call_overtaken() const noexcept;
  // Marks the running call (if any) as waiting outside the session while it lives, so that an end of
  // a session overtaking it answers it at once, and abandons the key derivations the wait is for.
  // Around key derivations and import file reads.
  class OutsideWait {
   public:
    explicit OutsideWait(const VaultService& service);
    ~OutsideWait();
    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;

   private:
    const VaultService& service_;
    CallScope* call_;
    std::optional<AbandonmentScope> derivations_;
  };
  // Answers `call` with its refusal, unless it was answered so before, and abandons what its wait
  // outside derives. REQUIRES: calls_mutex_, and an end of a session begun since the call was made.
  static void tell_overtaken(CallScope& call);
  // Counts an end of a session as it begins: answers at once the calls it overtakes that wait outside
  // the session, then tells on_session_end. Called by every lock and by a master-password change.
  void begin_session_end();
  // The session lock again, when the session `ended_before` was read in is still the one open.
  // VaultLocked when it ended meanwhile; SessionUnavailable.
  Result<SessionLock> relock_same_session(std::uint64_t ended_before);
  // Seals the session's vault under its key, one generation above every generation the session has
  // seen, and saves it; the first failure (a failed seal skipping the save) puts the generation back.
  // REQUIRES: the session lock.
  Result<void> persist_session(VaultSession& session);
  // Saves `sealed` as the session's vault file over the version the session last read or wrote, and
  // keeps the new version: VaultChangedExternally without writing while the session cannot take in
  // its file (Unreadable, Rekeyed), else VaultRepository::save, which writes a missing vault file
  // anew only while the folder has not moved past the session (folder_ahead). A file there that the
  // session could not read is kept first (keep_unread_file). A refusal because the file changed
  // outside is remembered on the session. REQUIRES: the session lock.
  Result<void> save_session_file(VaultSession& session, const SealedFile& sealed);
  // The session read or wrote its file: it holds `version` now, and the folder is where it was when
  // the repository counted `outside_seen` (taken before that read or write).
  void note_own_file(VaultSession& session, const VaultFileVersion& version, std::uint64_t outside_seen) const {
    session.file.version = version;
    session.file.outside_seen = outside_seen;
    hold_content(session);
    session.file.ahead = FolderAhead::Current;
    session.file.unread_at_name = false;
  }
  // The session's vault in memory is the content it holds: its rank is what copies are weighed
  // against, and its generation counts as seen.
  void hold_content(VaultSession& session) const {
    session.file.held = {false, session.vault.generation, content_digest(session.vault, *ports_.hasher)};
    session.file.news_above = session.file.held;
    session.file.top_generation = std::max(session.file.top_generation, session.vault.generation);
  }

  // ---- The copies of the vault (vault_copies.hpp) -------------------------------------------------
  using KeyRing = VaultCopies::KeyRing;
  // The copies beside the vault file as the session's key reads them.
  VaultCopies::Survey survey_for(const VaultSession& session) {
    KeyRing keys(session.key);
    return copies_.survey(keys, false);
  }
  // VaultCopies::weigh over the copies as they stand now, with no file at the name. May read every
  // copy. REQUIRES: the session lock.
  FolderAhead folder_ahead(VaultSession& session) { return copies_.weigh(session, survey_for(session), nullptr, false); }
  MayWriteAnew may_write_anew_for(VaultSession& session) {
    return [this, &session] { return folder_ahead(session) == FolderAhead::Current; };
  }
  // What stands at the vault file's name, weighed against the session: the file (nothing where
  // missing), whether it holds the session's own version, and, where it does not, the copy it is as
  // the session's key reads it.
  struct AtName {
    Result<LoadedVaultFile> file;
    bool missing = false;
    bool own = false;
    std::optional<VaultCopies::CopyFacts> other;
    // Whether the file at the name holds the session's content: the version it read or wrote, the
    // same content sealed again, or content written from it (its writer had read it).
    bool holds(const VaultSession& session) const {
      if (own) return true;
      if (!other || !other->readable_of(session.vault.id)) return false;
      return (other->rank.generation == session.file.held.generation && other->rank.content == session.file.held.content) ||
             written_from(other->lineage, session.file.held.content);
    }
  };
  AtName look_at_name(const VaultSession& session);
  // What a lock leaves on disk besides ending the session: the vault file written anew where it is
  // missing, only from a session its folder has not moved past; the session's content put back at
  // the name over a file under a key it names as replaced (put_back_at_name); a timestamped backup
  // of the session's content, as every lock writes one, spared by the pruning that follows (with a
  // newer-keyed file at the name kept too under a retired key, where no copy stands for it).
  // Answers whether the session's content is in a backup under its key (written now, or one that held
  // it already, which is not written twice), whether the folder shows the master password changed
  // elsewhere, and, where the vault at its name does not hold what the session held (its file was
  // written without reading it, is under a newer key, or is gone and not written anew), which backup
  // does. REQUIRES: the session lock.
  LockResult write_lock_copies(VaultSession& session);
  // Before a save replaces a vault file that the session could not read, that file is kept as a
  // backup where no copy has its bytes. BackupFailure, and then nothing is saved. REQUIRES: the
  // session lock.
  // Answers the backup that holds it, where the file was kept now.
  Result<std::optional<BackupEntry>> keep_unread_file(VaultSession& session);
  // Where the vault file at its name is one the session could not read (unread_at_name: under a key
  // its content names as replaced, as a save made elsewhere under a retired password that took the
  // name), the session's content goes back to the name, unchanged, that file kept as a backup first:
  // from then on the retired password opens nothing, and nothing saved under it is lost. Otherwise
  // nothing. Answers the backup that keeps that file, where one does now. The failures of
  // keep_unread_file and save_session_file. REQUIRES: the session lock.
  Result<std::optional<BackupEntry>> put_back_at_name(VaultSession& session);
  // At a sign-in that opened a copy for that reason, before anything else is saved: the answer's
  // restored_from names the backup that keeps the file. REQUIRES: the session lock, or a session no
  // other call sees yet.
  void put_back_and_name(VaultSession& session);
  // The settings as the page sees them, with where the vault file lives now.
  // REQUIRES: the session lock.
  Result<VaultSettingsView> settings_view(const VaultSession& session, const Result<WindowsHelloStatus>& windows_hello);

  UtcInstant now_utc() const;

  // Puts a freshly opened vault into the slot. When another unlock installed a session meanwhile,
  // that session stays (it may hold changes saved since this one read the file) and the new one is
  // dropped and wiped; both callers are answered with the open session. When an end of a session has
  // begun since `ends_before` (read as the opening began), it was meant for this vault too: it is
  // dropped and wiped, and VaultLocked answered.
  Result<SessionInfo> install_unlocked_session(VaultSession session, std::uint64_t ends_before);
  // Ends the session, wiping its vault and key. REQUIRES: the session lock.
  void end_session(std::optional<VaultSession>& slot) noexcept {
    if (slot) sessions_ended_.fetch_add(1);
    slot.reset();
  }
  // Every lock goes here: ends what waits for the vault (see lock_vault), backs up and ends the
  // session, then clears the clipboard of what was copied from it.
  Result<LockResult> lock_and_back_up(bool answer_poisoned);
  // The master-password change once the new password is judged: verifies the current one, re-keys
  // the file and ends the session. REQUIRES: the session lock is NOT held (it is taken here).
  Result<void> rekey_and_end_session(std::string_view current_password, std::string_view new_password);

  VaultServicePorts ports_;
  SecurityAuditService security_audit_;
  VaultCopies copies_;
  PoisonableMutex session_mutex_;
  std::optional<VaultSession> session_;
  // Sessions ended so far; changed under the session lock, read without it by send_to_clipboard.
  std::atomic<std::uint64_t> sessions_ended_{0};
  // Ends of a session begun so far (see session_ends_begun); a lock counts before it takes the
  // session lock.
  std::atomic<std::uint64_t> ends_begun_{0};
  // The calls waiting outside the session now (OutsideWait), each until its wait ends.
  mutable std::mutex calls_mutex_;
  mutable std::vector<CallScope*> waiting_outside_;
  // Locks that have begun and not yet let the session lock go. lock_session waits while there are
  // any, so the use cases queued up for the session lock let a lock go first.
  // Changed under locks_in_progress_mutex_, which locks_ended_ waits with.
  std::atomic<int> locks_in_progress_{0};
  std::mutex locks_in_progress_mutex_;
  std::condition_variable locks_ended_;
  // Held around every write of quick unlock's material made for a session's key after the session
  // lock was let go, with the check that the session has not ended: a write for an old key then
  // cannot land after a master-password change has written the new one.
  std::mutex material_mutex_;
};

bool is_valid_master_password_length(std::string_view password) noexcept;

}  // namespace quillora
