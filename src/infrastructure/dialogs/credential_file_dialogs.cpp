#include "infrastructure/dialogs/credential_file_dialogs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "infrastructure/dialogs/native_file_chooser.hpp"
#include "infrastructure/storage/atomic_file_writer.hpp"
#include "support/unicode_text.hpp"

namespace quillora {
namespace {

FileDialogOptions dialog_options(const char* title) {
  FileDialogOptions options;
  options.title = title;
  options.filter_name = kTransferFilterName;
  options.filter_extension = kTransferFileExtension;
  return options;
}

bool has_transfer_extension(const std::filesystem::path& path) {
  const std::filesystem::path file_name = path.filename();
  const std::string& name = file_name.native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return extension.size() == 2 && (extension[0] == 'q' || extension[0] == 'Q') &&
         (extension[1] == 'z' || extension[1] == 'Z');
}

// File names are bytes on Linux; the answer is text, with U+FFFD for each ill-formed sequence.
std::string path_text(const std::filesystem::path& path) {
  const std::string_view bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t start = offset;
    if (unicode::next_scalar_value(bytes, offset) == unicode::kReplacementCharacter) {
      text += "\xEF\xBF\xBD";  // U+FFFD, whether it stood there or replaces an ill-formed sequence
    } else {
      text.append(bytes.substr(start, offset - start));
    }
  }
  return text;
}

AppError invalid_import_file() { return AppError(AppErrorKind::InvalidImportFile); }

// The import file, opened once: the type and size checked are those of the very file then read, and a
// file that grows meanwhile is still read no further than one byte beyond the limit, which refuses it.
class ImportFileSource final : public json::ByteSource {
 public:
  explicit ImportFileSource(int fd) noexcept : fd_(fd) {}
  ~ImportFileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  ImportFileSource(const ImportFileSource&) = delete;
  ImportFileSource& operator=(const ImportFileSource&) = delete;
  int fd() const noexcept { return fd_; }

  std::optional<std::size_t> read(std::span<char> buffer) noexcept override {
    if (read_ > kMaxImportFileBytes) return std::nullopt;
    const std::size_t wanted = std::min(buffer.size(), kMaxImportFileBytes + 1 - read_);
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), wanted);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      read_ += static_cast<std::size_t>(n);
      if (read_ > kMaxImportFileBytes) return std::nullopt;
      return static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::size_t read_ = 0;
};

Result<std::shared_ptr<json::ByteSource>> open_import_file(const std::filesystem::path& path) {
  auto file = std::make_unique<ImportFileSource>(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file->fd() < 0) return std::unexpected(invalid_import_file());  // ELOOP for a symbolic link
  struct stat info {};
  if (::fstat(file->fd(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<std::uint64_t>(info.st_size) > kMaxImportFileBytes) {
    return std::unexpected(invalid_import_file());
  }
  return std::shared_ptr<json::ByteSource>(std::move(file));
}

enum class ExportWrite { Written, NameTaken, Failed };

// Writes `bytes` under `path`, which nobody confirmed replacing: the name is first claimed with a new
// empty file, so a file that exists (or appears) under it is never replaced.
ExportWrite write_under_new_name(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? ExportWrite::NameTaken : ExportWrite::Failed;
  ::close(fd);
  if (write_file_atomically(path, bytes)) return ExportWrite::Written;
  ::unlink(path.c_str());
  return ExportWrite::Failed;
}

}  // namespace

CredentialFileDialogs::CredentialFileDialogs(AppHandle& app)
    : CredentialFileDialogs(std::make_shared<NativeFileChooser>(app)) {}

CredentialFileDialogs::CredentialFileDialogs(std::shared_ptr<FileChooser> chooser) : chooser_(std::move(chooser)) {}

Result<std::optional<std::string>> CredentialFileDialogs::save_export_file(std::string_view suggested_name,
                                                                           const std::vector<std::uint8_t>& bytes,
                                                                           const DialogStillWanted& still_wanted) {
  FileDialogOptions options = dialog_options(kExportDialogTitle);
  options.suggested_name = suggested_name;
  options.still_wanted = still_wanted;
  for (;;) {
    const auto choice = chooser_->choose_file_to_save(options);
    if (!choice) return std::optional<std::string>();
    if (!choice->local_path || choice->local_path->empty()) {
      return std::unexpected(AppError(AppErrorKind::DataExportFailed));
    }
    // The person may have confirmed the name just as the dialog was being closed.
    std::lock_guard writing(export_write_mutex_);
    if (still_wanted && !still_wanted()) return std::optional<std::string>();
    const std::filesystem::path& chosen = *choice->local_path;
    if (has_transfer_extension(chosen)) {
      // The dialog asked before this name could be replaced.
      if (!write_file_atomically(chosen, bytes)) return std::unexpected(AppError(AppErrorKind::DataExportFailed));
      return std::optional<std::string>(path_text(chosen));
    }
    std::filesystem::path target = chosen;
    target += ".qz";
    switch (write_under_new_name(target, bytes)) {
      case ExportWrite::Written: return std::optional<std::string>(path_text(target));
      case ExportWrite::Failed: return std::unexpected(AppError(AppErrorKind::DataExportFailed));
      case ExportWrite::NameTaken: break;
    }
    // The user never saw that file: ask again with its name, so replacing it takes their word.
    options.folder = target.parent_path();
    options.suggested_name = target.filename().native();
  }
}

void CredentialFileDialogs::close_open_dialogs() {
  // An export being written is let finish: it was wanted when it began.
  { std::lock_guard writing(export_write_mutex_); }
  chooser_->close_open_dialogs();
}

Result<std::optional<SelectedImportFile>> CredentialFileDialogs::pick_import_file(
    const DialogStillWanted& still_wanted) {
  FileDialogOptions options = dialog_options(kImportDialogTitle);
  options.still_wanted = still_wanted;
  const auto choice = chooser_->choose_file_to_open(options);
  if (!choice) return std::optional<SelectedImportFile>();
  if (!choice->local_path || choice->local_path->empty()) return std::unexpected(invalid_import_file());
  const std::filesystem::path& path = *choice->local_path;
  if (!has_transfer_extension(path)) return std::unexpected(AppError(AppErrorKind::InvalidImportExtension));
  auto contents = open_import_file(path);
  if (!contents) return std::unexpected(std::move(contents.error()));
  return std::optional<SelectedImportFile>(SelectedImportFile{path_text(path), std::move(*contents)});
}

}  // namespace quillora
