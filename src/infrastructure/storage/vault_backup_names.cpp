#include "infrastructure/storage/vault_backup_names.hpp"

#include <glib.h>

#include <chrono>
#include <cstdio>

namespace quillora {
namespace {

constexpr std::string_view kPrefix = "vault-backup-";
constexpr std::string_view kExtension = "quillora";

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
  return std::string(kPrefix) + text + id.to_string() + "." + std::string(kExtension);
}

bool is_vault_backup_file_name(std::string_view name) noexcept {
  // The stem is everything before the last dot, the extension everything after it.
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot);
  return stem.starts_with(kPrefix) && equals_ignoring_ascii_case(name.substr(dot + 1), kExtension) &&
         g_utf8_validate_len(stem.data(), stem.size(), nullptr);
}

std::optional<UtcInstant> vault_backup_time(std::string_view name) noexcept {
  if (!is_vault_backup_file_name(name)) return std::nullopt;
  // "YYYYMMDDTHHMMSS.ffffffZ" right after the prefix, followed by a hyphen.
  const std::string_view time = name.substr(kPrefix.size());
  constexpr std::size_t kLength = 23;
  if (time.size() <= kLength || time[kLength] != '-' || time[8] != 'T' || time[15] != '.' || time[22] != 'Z') {
    return std::nullopt;
  }
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21}) {
    if (time[i] < '0' || time[i] > '9') return std::nullopt;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.4s-%.2s-%.2sT%.2s:%.2s:%.2s.%.6sZ", time.data(), time.data() + 4, time.data() + 6,
                time.data() + 9, time.data() + 11, time.data() + 13, time.data() + 16);
  return UtcInstant::parse(text);
}

}  // namespace quillora
