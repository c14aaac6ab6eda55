#pragma once
// The native file dialogs through GtkFileChooserNative (the desktop portal where one is in use,
// GTK's own dialog elsewhere), shown on the main thread while the calling job waits. No dialog has
// an owner window. The save dialog asks before replacing an existing file.
//
// Thread safety: see FileChooser. `app` must outlive this object. When the application stops while
// a dialog is open, the waiting call answers as if the user had cancelled.

#include "infrastructure/dialogs/file_chooser.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

class NativeFileChooser final : public FileChooser {
 public:
  explicit NativeFileChooser(AppHandle& app) : app_(app) {}

  std::optional<FileDialogChoice> choose_file_to_open(const FileDialogOptions& options) override;
  std::optional<FileDialogChoice> choose_file_to_save(const FileDialogOptions& options) override;

 private:
  std::optional<FileDialogChoice> choose(const FileDialogOptions& options, bool save);

  AppHandle& app_;
};

}  // namespace quillora
