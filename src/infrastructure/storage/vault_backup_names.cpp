#include "infrastructure/storage/vault_backup_names.hpp"

#include <chrono>
#include <cstdio>

namespace quillora {
namespace {

constexpr std::string_view kPrefix = "vault-backup-";
constexpr std::string_view kExtension = ".quillora";

// Positions within the time part "YYYYMMDDTHHMMSS.ffffffZ" (23 characters).
constexpr std::string_view kTimeShape = "dddddddd" "T" "dddddd" "." "dddddd" "Z";
// The hyphenated UUID (36 characters); `h` is a lower-case hexadecimal digit.
constexpr std::string_view kUuidShape = "hhhhhhhh-hhhh-hhhh-hhhh-hhhhhhhhhhhh";

bool matches_shape(std::string_view text, std::string_view shape) noexcept {
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const char c = text[i];
    switch (shape[i]) {
      case 'd':
        if (c < '0' || c > '9') return false;
        break;
      case 'h':
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        break;
      default:
        if (c != shape[i]) return false;
    }
  }
  return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string vault_backup_file_name(const UtcInstant& time, const Uuid& id) {
  using namespace std::chrono;
  const sys_seconds instant{seconds(time.seconds)};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  const int year = static_cast<int>(date.year());
  char text[64];
  std::snprintf(text, sizeof text, "%s%04d%02u%02uT%02d%02d%02lld.%06uZ-", year > 9999 ? "+" : "", year,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()), time.nanos / 1000);
  return std::string(kPrefix) + text + id.to_string() + std::string(kExtension);
}

bool is_vault_backup_file_name(std::string_view name) noexcept {
  if (name.size() != kVaultBackupNameLength || !name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  if (!matches_shape(name.substr(0, kTimeShape.size()), kTimeShape)) return false;
  name.remove_prefix(kTimeShape.size());
  if (name.empty() || name.front() != '-') return false;
  name.remove_prefix(1);
  if (!matches_shape(name.substr(0, kUuidShape.size()), kUuidShape)) return false;
  name.remove_prefix(kUuidShape.size());
  return equals_ignoring_ascii_case(name, kExtension);
}

}  // namespace quillora
