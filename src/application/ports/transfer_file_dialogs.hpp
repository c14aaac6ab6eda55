#pragma once
// The native file dialogs of export and import (`.qz` files).
//
// Thread safety: may be called from any thread except the desktop's main thread. Each call blocks
// the caller until the user closes the dialog (possibly minutes): never call it while holding
// the session lock. close_open_dialogs may be called from any thread but the main thread, at any
// time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/app_error.hpp"
#include "support/json/json_source.hpp"

namespace quillora {

struct SelectedImportFile {
  std::string path;                             // as chosen, UTF-8
  std::shared_ptr<json::ByteSource> contents;  // the open file (an encrypted envelope), read from its start
};

// Asked as a dialog is about to be shown, and again before an export is written, in step with
// close_open_dialogs: false answers as a cancel, so that a session that ended while a dialog was on
// its way, and so found nothing to close, puts no dialog before the user and has no file written.
// Empty: always wanted. Must answer at once and take no lock.
using DialogStillWanted = std::function<bool()>;

class TransferFileDialogs {
 public:
  virtual ~TransferFileDialogs() = default;

  // Asks where to save the export, suggesting `suggested_name`. Nothing when the user cancels;
  // otherwise the final path (".qz" appended unless the chosen extension already is qz in any case),
  // after the bytes were written and flushed. DataExportFailed on any failure.
  virtual Result<std::optional<std::string>> save_export_file(std::string_view suggested_name,
                                                              const std::vector<std::uint8_t>& bytes,
                                                              const DialogStillWanted& still_wanted = {}) = 0;

  // Asks for a `.qz` file to import. Nothing when the user cancels. InvalidImportExtension when the
  // extension is not qz in any case; InvalidImportFile for a folder, a link, an empty file, one over
  // 256 MiB, or a failed opening. The file is read later through `contents`, which fails on a read
  // error or beyond 256 MiB.
  virtual Result<std::optional<SelectedImportFile>> pick_import_file(const DialogStillWanted& still_wanted = {}) = 0;

  // Closes every dialog open now, in save_export_file or pick_import_file: each answers as
  // cancelled, and no export is written after it. A dialog asked for later is not affected, unless
  // its DialogStillWanted then says no. Waits for an export being written to be written (never for
  // the person); never fails.
  virtual void close_open_dialogs() = 0;
};

}  // namespace quillora
