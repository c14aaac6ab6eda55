/*
 * Builds the file names of timestamped backups and recognises them again. Reading checks the
 * length first, then the separators, UUID and extension, and last the time, so the later steps can
 * index at fixed positions. A name counts as a backup exactly when a time can be read from it, so
 * both questions share one test.
 */
#include "infrastructure/storage/vault_backup_names.hpp"

#include <chrono>
#include <cstdio>

namespace quillora {
namespace {

constexpr std::string_view kPrefix = "vault-backup-";
constexpr std::string_view kExtension = "quillora";
// "YYYYMMDDTHHMMSS.ffffffZ", then "-", the UUID, "." and the extension.
constexpr std::size_t kTimeLength = 23;
constexpr std::size_t kUuidLength = 36;
// 13 + 23 + 1 + 36 + 1 + 8 = 82.
constexpr std::size_t kNameLength = kPrefix.size() + kTimeLength + 1 + kUuidLength + 1 + kExtension.size();
// 9999-12-31T23:59:59Z: the last second a four-digit year names.
constexpr std::int64_t kLastNamedSecond = 253402300799;

// Folds only `a`, so `b` must be given in lower case, as kExtension is.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_lower_hex(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f'); }

// The identifier as the program writes it: lower-case, hyphenated, version 4, variant 10.
bool is_own_uuid_text(std::string_view text) noexcept {
  if (text.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
  // variant bits 10 leave only 8, 9, a or b.
  return text[14] == '4' && (text[19] == '8' || text[19] == '9' || text[19] == 'a' || text[19] == 'b');
}

// The instant "YYYYMMDDTHHMMSS.ffffffZ" names, when it names one.
std::optional<UtcInstant> read_name_time(std::string_view time) noexcept {
  if (time.size() != kTimeLength || time[8] != 'T' || time[15] != '.' || time[22] != 'Z') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21}) {
    if (!is_digit(time[i])) return std::nullopt;
  }
  // Puts in the separators UtcInstant::parse is given: "20240305T070809.123456Z" becomes
  // "2024-03-05T07:08:09.123456Z", 27 characters. The precisions bound each read, since `time` has
  // no terminator. Digits alone do not make a date, so a month 13 is left for the parser to judge.
  char text[40];
  std::snprintf(text, sizeof text, "%.4s-%.2s-%.2sT%.2s:%.2s:%.2s.%.6sZ", time.data(), time.data() + 4, time.data() + 6,
                time.data() + 9, time.data() + 11, time.data() + 13, time.data() + 16);
  return UtcInstant::parse(text);
}

}  // namespace

std::string vault_backup_file_name(const UtcInstant& time, const Uuid& id) {
  using namespace std::chrono;
  // A five-digit year would make the name 83 characters long, which vault_backup_time rejects by
  // its length.
  const UtcInstant named = time.seconds > kLastNamedSecond ? UtcInstant{kLastNamedSecond, 999'999'000} : time;
  const sys_seconds instant{seconds(named.seconds)};
  // Rounding down rather than towards zero keeps the time of day non-negative before 1970: second
  // -1 is 23:59:59 on 1969-12-31.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02lld.%06uZ-", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()), named.nanos / 1000);
  return std::string(kPrefix) + text + id.to_string() + "." + std::string(kExtension);
}

bool is_vault_backup_file_name(std::string_view name) noexcept { return vault_backup_time(name).has_value(); }

std::optional<UtcInstant> vault_backup_time(std::string_view name) noexcept {
  if (name.size() != kNameLength || !name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  // With the length known, `rest` has 69 characters: the time at 0 to 22, "-" at 23, the UUID at
  // 24 to 59, "." at 60 and the extension from 61. No substr here can therefore throw out of this
  // noexcept function.
  const std::size_t uuid_at = kTimeLength + 1;
  const std::size_t dot_at = uuid_at + kUuidLength;
  if (rest[kTimeLength] != '-' || rest[dot_at] != '.' || !is_own_uuid_text(rest.substr(uuid_at, kUuidLength)) ||
      !equals_ignoring_ascii_case(rest.substr(dot_at + 1), kExtension)) {
    return std::nullopt;
  }
  return read_name_time(rest.substr(0, kTimeLength));
}

}  // namespace quillora
