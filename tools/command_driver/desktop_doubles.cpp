#include "desktop_doubles.hpp"

namespace quillora::driver {

Result<void> UnavailableConsent::request_consent(std::string_view message, const ConsentStillWanted&) {
  std::lock_guard lock(mutex_);
  prompts_.emplace_back(message);
  return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
}

std::vector<std::string> UnavailableConsent::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

Result<std::vector<std::uint8_t>> NoKeyringProtector::protect(std::span<const std::uint8_t>) {
  return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
}

Result<SecretBytes> NoKeyringProtector::unprotect(std::span<const std::uint8_t>) {
  return std::unexpected(AppError(AppErrorKind::WindowsHelloUnavailable));
}

bool MemoryClipboard::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  text_ = SecretString(text);
  return true;
}

std::optional<SecretString> MemoryClipboard::read_text() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  return text_;
}

bool MemoryClipboard::clear_if_owned() {
  std::lock_guard lock(mutex_);
  // Nothing but this program writes here, so what it wrote last is still its own.
  if (closed_) return false;
  text_.reset();
  return true;
}

bool MemoryClipboard::clear() { return clear_if_owned(); }

void MemoryClipboard::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

void ScriptedFileChooser::script(Kind kind, std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(kind, std::move(path));
}

std::optional<FileDialogChoice> ScriptedFileChooser::choose_file_to_open(const FileDialogOptions& options) {
  return choose(Kind::Open, options);
}

std::optional<FileDialogChoice> ScriptedFileChooser::choose_file_to_save(const FileDialogOptions& options) {
  return choose(Kind::Save, options);
}

std::vector<std::string> ScriptedFileChooser::titles() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

std::optional<FileDialogChoice> ScriptedFileChooser::choose(Kind kind, const FileDialogOptions& options) {
  std::lock_guard lock(mutex_);
  if (options.still_wanted && !options.still_wanted()) return std::nullopt;  // never shown
  titles_.push_back(options.title);
  if (script_.empty()) return std::nullopt;
  auto [scripted, path] = std::move(script_.front());
  script_.pop_front();
  if (scripted != kind) return std::nullopt;
  return FileDialogChoice{std::move(path)};
}

}  // namespace quillora::driver
