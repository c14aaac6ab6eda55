#pragma once
// The desktop's native file dialogs as the transfer file dialogs need them: the platform service
// behind CredentialFileDialogs, small enough to be replaced by a scripted chooser in tests.
//
// Thread safety: may be called from any thread but the desktop's main thread; each call blocks
// until the user closes the dialog (possibly minutes). Never call it while holding the session lock.
// close_open_dialogs may be called from any thread at any time.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quillora {

struct FileDialogOptions {
  std::string title;
  std::string filter_name;       // one filter of this name...
  std::string filter_extension;  // ...showing the files with this extension, in any letter case
  std::string suggested_name;    // save dialog: the name filled in
  std::filesystem::path folder;  // the folder shown first; empty: the dialog's own choice
  // Asked on the desktop's main thread as the dialog is about to be shown, in step with
  // close_open_dialogs: false answers as a cancel without showing anything. Empty: always shown.
  std::function<bool()> still_wanted;
};

// What the user chose in a dialog they confirmed.
struct FileDialogChoice {
  // The chosen file's path, or nothing when the choice is no local file (a remote location).
  std::optional<std::filesystem::path> local_path;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;

  // Nothing when the user cancels.
  virtual std::optional<FileDialogChoice> choose_file_to_open(const FileDialogOptions& options) = 0;
  // Nothing when the user cancels. The dialog asks before the user confirms a file that exists,
  // so a chosen existing file is one the user agreed to replace.
  virtual std::optional<FileDialogChoice> choose_file_to_save(const FileDialogOptions& options) = 0;
  // Closes every dialog open now, and every one already on its way to the screen: each answers as
  // cancelled.
  // Does not wait for them to go.
  virtual void close_open_dialogs() = 0;
};

}  // namespace quillora
