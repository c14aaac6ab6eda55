/*
 * Finds the program's data folder from environment variables and makes it private to its owner.
 * ready_data_dir runs both steps and words a failure for a person, while resolve_data_dir and
 * open_data_dir offer them singly and report only StorageFailure. Both ways of opening go through
 * one helper, so they apply the same checks and differ only in whether the reason survives.
 */
#include "infrastructure/storage/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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
  // Reached also when XDG_DATA_HOME is relative: with it set to "data" and HOME to "/home/u", the
  // result is /home/u/.local/share/com.quillora.desktop.
  if (auto home = absolute_folder(environment, "HOME")) return *home / ".local" / "share" / kApplicationIdentifier;
  return std::unexpected(AppError(AppErrorKind::StorageFailure));
}

namespace {

std::string why(int error) { return std::generic_category().message(error); }

// What open_data_dir does, giving why it failed: "cannot be made: ..." or "cannot be used: ...".
std::expected<void, std::string> open_data_dir_saying_why(const std::filesystem::path& data_dir) {
  if (auto failure = private_directories_failure(data_dir)) return std::unexpected("cannot be made: " + *failure);
  // The mode is read and set on the open folder, so a folder swapped in meanwhile is never changed.
  const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string("cannot be used: ") + why(errno));
  struct stat info {};
  // Filled in before the close below, which could overwrite errno. The mask 07777 takes in the
  // setuid, setgid and sticky bits, so a mode of 02700 goes to fchmod just as 0755 does, while an
  // exact 0700 skips it.
  std::string failure;
  if (::fstat(fd, &info) != 0) {
    failure = std::string("cannot be used: ") + why(errno);
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    failure = std::string("cannot be kept private to its owner: ") + why(errno);
  }
  ::close(fd);
  if (!failure.empty()) return std::unexpected(std::move(failure));
  return {};
}

}  // namespace

Result<void> open_data_dir(const std::filesystem::path& data_dir) {
  if (!open_data_dir_saying_why(data_dir)) return std::unexpected(AppError(AppErrorKind::StorageFailure));
  return {};
}

std::expected<std::filesystem::path, std::string> ready_data_dir(const Environment& environment) {
  auto data_dir = resolve_data_dir(environment);
  if (!data_dir) {
    // Looked up again because resolve_data_dir gives no reason; the raw value shows what was
    // rejected, so a relative HOME of work is reported as (HOME is "work").
    const auto home = environment.variable("HOME");
    return std::unexpected(std::string("its data folder cannot be found: neither XDG_DATA_HOME nor HOME names an "
                                       "absolute folder (HOME is ") +
                           (home ? "\"" + *home + "\")" : std::string("not set)")));
  }
  // The helper's text starts with "cannot", so it completes the sentence after the path.
  if (auto opened = open_data_dir_saying_why(*data_dir); !opened) {
    return std::unexpected("its data folder " + data_dir->string() + " " + opened.error());
  }
  return *data_dir;
}

}  // namespace quillora
