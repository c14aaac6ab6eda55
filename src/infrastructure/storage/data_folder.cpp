#include "infrastructure/storage/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infrastructure/storage/private_files.hpp"

namespace quillora {
namespace {

std::optional<std::filesystem::path> absolute_folder(const Environment& environment, const char* name) {
  auto value = environment.variable(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path folder(*value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

}  // namespace

Result<std::filesystem::path> resolve_data_dir(const Environment& environment) {
  if (auto data_home = absolute_folder(environment, "XDG_DATA_HOME")) return *data_home / kApplicationIdentifier;
  if (auto home = absolute_folder(environment, "HOME")) return *home / ".local" / "share" / kApplicationIdentifier;
  return std::unexpected(AppError(AppErrorKind::StorageFailure));
}

Result<void> open_data_dir(const std::filesystem::path& data_dir) {
  if (!create_private_directories(data_dir)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  // The mode is read and set on the open folder, so a folder swapped in meanwhile is never changed.
  const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0;
  if (ok && (info.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!ok) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  return {};
}

}  // namespace quillora
