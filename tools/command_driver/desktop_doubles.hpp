#pragma once
// Recording doubles of the desktop services for the command driver: the parts of the program that
// would reach the person at the desktop. The adapters built on them (quick unlock, the secret
// clipboard with its clearing, the transfer file dialogs with their file work) are the real ones.
//
// Thread safety: every double may be called from any thread at once.

#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/clipboard/clipboard_access.hpp"
#include "infrastructure/dialogs/file_chooser.hpp"
#include "infrastructure/windows_hello/consent_verifier.hpp"
#include "infrastructure/windows_hello/unlock_material_protector.hpp"

namespace quillora::driver {

// No authentication agent: quick unlock reports itself unsupported, as on a desktop without one.
// Records every prompt it was asked to show.
class UnavailableConsent final : public ConsentVerifier {
 public:
  Result<bool> check_available() override { return false; }
  Result<void> request_consent(std::string_view message, const ConsentStillWanted& still_wanted = {}) override;
  void cancel_pending() override {}  // no prompt ever waits
  std::vector<std::string> prompts() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> prompts_;
};

// No keyring: nothing can be sealed for quick unlock.
class NoKeyringProtector final : public UnlockMaterialProtector {
 public:
  Result<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t>) override;
  Result<SecretBytes> unprotect(std::span<const std::uint8_t>) override;
  Result<void> discard_key() override { return {}; }  // no key was ever kept
};

// A clipboard in memory that the program owns after each write, until cleared.
class MemoryClipboard final : public ClipboardAccess {
 public:
  bool write(std::string_view text) override;
  std::optional<SecretString> read_text() override;
  bool clear_if_owned() override;
  bool clear() override;
  bool clear_if_owned_on_main_thread() override { return clear_if_owned(); }
  void close() override;

 private:
  std::mutex mutex_;
  std::optional<SecretString> text_;
  bool closed_ = false;
};

// File dialogs answered from a script: each dialog takes the next scripted choice (a path to open,
// a path to save to, or a cancel); a dialog with nothing scripted, or scripted for the other kind,
// is cancelled.
class ScriptedFileChooser final : public FileChooser {
 public:
  enum class Kind { Open, Save, Cancel };
  void script(Kind kind, std::filesystem::path path = {});

  std::optional<FileDialogChoice> choose_file_to_open(const FileDialogOptions& options) override;
  std::optional<FileDialogChoice> choose_file_to_save(const FileDialogOptions& options) override;
  // Its dialogs answer as soon as they are asked for: none is ever left open to close.
  void close_open_dialogs() override {}
  std::vector<std::string> titles() const;

 private:
  std::optional<FileDialogChoice> choose(Kind kind, const FileDialogOptions& options);

  mutable std::mutex mutex_;
  std::deque<std::pair<Kind, std::filesystem::path>> script_;
  std::vector<std::string> titles_;
};

}  // namespace quillora::driver
