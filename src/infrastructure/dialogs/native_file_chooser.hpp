#pragma once
// The native file dialogs through GtkFileChooserNative (the desktop portal where one is in use,
// GTK's own dialog elsewhere), shown on the main thread while the calling job waits. No dialog has
// an owner window. The save dialog asks before replacing an existing file.
//
// Thread safety: see FileChooser. `app` must outlive this object. When the application stops while
// a dialog is open, the waiting call answers as if the user had cancelled.

#include <memory>

#include "infrastructure/dialogs/file_chooser.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

namespace native_file_chooser_detail {
struct OpenDialogs;
}

class NativeFileChooser final : public FileChooser {
 public:
  explicit NativeFileChooser(AppHandle& app);

  std::optional<FileDialogChoice> choose_file_to_open(const FileDialogOptions& options) override;
  std::optional<FileDialogChoice> choose_file_to_save(const FileDialogOptions& options) override;
  void close_open_dialogs() override;

 private:
  std::optional<FileDialogChoice> choose(const FileDialogOptions& options, bool save);

  AppHandle& app_;
  // The dialogs shown and not yet answered; main thread only.
  std::shared_ptr<native_file_chooser_detail::OpenDialogs> open_;
};

}  // namespace quillora
