#pragma once
// The native dialogs of the portable transfer file: where to save an export, and which `.qz` file
// to import.
//
// Extension test: the file name's extension is the text after its last ".", provided something
// precedes that "." (".qz" alone has none; "a." has an empty one); it passes when it is "qz" in any
// letter case.
//
// Export: a chosen name that fails the test gets ".qz" appended ("a.txt" becomes "a.txt.qz"). The
// bytes go to a new 0600 temporary file beside the target, flushed and renamed over it, so a failed
// write leaves any earlier file whole. A file is replaced only when the user confirmed it in the
// dialog (which asks before replacing); a file that exists under the appended name was never shown
// to the user, so the dialog is shown again with that name in that folder, and the user confirms,
// picks another name or cancels.
//
// Import: the chosen path is opened once without following a symbolic link in its last component,
// and the open file must be a regular file of 1 to 268,435,456 bytes; at most one byte beyond the
// limit is ever read.
//
// Paths are answered as UTF-8 text, each ill-formed byte sequence of a file name replaced by U+FFFD.
//
// Closing: the dialogs open are closed by the chooser; an export chosen just before is written only
// while it is still wanted, asked under a lock that close_open_dialogs takes too, so once that
// returns no export is being written, nor will be.
//
// Thread safety: see TransferFileDialogs.

#include <cstddef>
#include <memory>
#include <mutex>

#include "application/ports/transfer_file_dialogs.hpp"
#include "infrastructure/dialogs/file_chooser.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

inline constexpr std::size_t kMaxImportFileBytes = 268'435'456;
inline constexpr const char* kImportDialogTitle = "Importar credenciales de Quillora";
inline constexpr const char* kExportDialogTitle = "Exportar credenciales de Quillora";
inline constexpr const char* kTransferFilterName = "Quillora";
inline constexpr const char* kTransferFileExtension = "qz";

class CredentialFileDialogs final : public TransferFileDialogs {
 public:
  // The native dialogs of `app`, which must outlive the service.
  explicit CredentialFileDialogs(AppHandle& app);
  explicit CredentialFileDialogs(std::shared_ptr<FileChooser> chooser);

  Result<std::optional<std::string>> save_export_file(std::string_view suggested_name,
                                                      const std::vector<std::uint8_t>& bytes,
                                                      const DialogStillWanted& still_wanted = {}) override;
  Result<std::optional<SelectedImportFile>> pick_import_file(const DialogStillWanted& still_wanted = {}) override;
  void close_open_dialogs() override;

 private:
  std::shared_ptr<FileChooser> chooser_;
  // Held while an export is checked and written.
  std::mutex export_write_mutex_;
};

}  // namespace quillora
