#include "infrastructure/storage/data_folder.hpp"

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

}  // namespace quillora
