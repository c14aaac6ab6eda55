#include "domain/utc_time.hpp"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace quillora {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) noexcept {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

CivilDate civil_from_days(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) noexcept {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes `value` (below 10^kDigits) as exactly kDigits decimal digits and answers the end; two digits
// a step, unrolled for each width, as a payload's times are most of the digits it holds.
template <int kDigits>
char* put_digits(char* at, std::uint32_t value) noexcept {
  int i = kDigits;
  while (i >= 2) {
    i -= 2;
    std::memcpy(at + i, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (i == 1) at[0] = static_cast<char>('0' + value % 10);
  return at + kDigits;
}

// The one formatter of time texts; `offset` is "Z" or "+00:00". Written digit by digit rather than
// with snprintf, which cost about a third of writing a large payload; a year outside 0 to 9999
// (never read from a file, but representable) keeps snprintf's "%04lld" form.
void format_rfc3339(const UtcInstant& t, std::string_view offset, UtcInstant::Text& out) noexcept {
  std::int64_t days = t.seconds / kSecondsPerDay;
  std::int64_t second_of_day = t.seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  char* at = out.chars.data();
  if (date.year >= 0 && date.year <= 9999) {
    at = put_digits<4>(at, static_cast<std::uint32_t>(date.year));
  } else {
    at += std::snprintf(at, 32, "%04lld", static_cast<long long>(date.year));  // at most 20 characters
  }
  const auto seconds = static_cast<std::uint32_t>(second_of_day);
  *at++ = '-';
  at = put_digits<2>(at, date.month);
  *at++ = '-';
  at = put_digits<2>(at, date.day);
  *at++ = 'T';
  at = put_digits<2>(at, seconds / 3600);
  *at++ = ':';
  at = put_digits<2>(at, seconds / 60 % 60);
  *at++ = ':';
  at = put_digits<2>(at, seconds % 60);
  if (t.nanos != 0) {
    *at++ = '.';
    if (t.nanos % 1'000'000 == 0) {
      at = put_digits<3>(at, t.nanos / 1'000'000);
    } else if (t.nanos % 1'000 == 0) {
      at = put_digits<6>(at, t.nanos / 1'000);
    } else {
      at = put_digits<9>(at, t.nanos);
    }
  }
  for (const char c : offset) *at++ = c;
  out.size = static_cast<std::size_t>(at - out.chars.data());
}

std::string format_rfc3339(const UtcInstant& t, std::string_view offset) {
  UtcInstant::Text text;
  format_rfc3339(t, offset, text);
  return std::string(text.view());
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool digits(std::size_t count, unsigned& value) noexcept {
    if (pos_ + count > text_.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += count;
    return true;
  }
  bool literal(char c) noexcept {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool any_of(std::string_view set) noexcept {
    if (pos_ >= text_.size() || set.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }
  bool literal_ignoring_case(std::string_view word) noexcept {
    if (text_.size() - pos_ < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = text_[pos_ + i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[i]) return false;
    }
    pos_ += word.size();
    return true;
  }
  bool peek_digit() const noexcept { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  char next() noexcept { return text_[pos_++]; }
  bool only_white_space_left() const noexcept {
    for (std::size_t i = pos_; i < text_.size(); ++i) {
      if (std::string_view(" \t\n\r\f\v").find(text_[i]) == std::string_view::npos) return false;
    }
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

UtcInstant UtcInstant::from_time_point(std::chrono::system_clock::time_point point) noexcept {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(point.time_since_epoch()).count();
  std::int64_t seconds = since_epoch / 1'000'000'000;
  std::int64_t nanos = since_epoch % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --seconds;
  }
  return {seconds, static_cast<std::uint32_t>(nanos)};
}

UtcInstant UtcInstant::now(const UtcClock& clock) {
  const UtcInstant reading = from_time_point(clock.now());
  if (reading.seconds < 0) throw std::runtime_error("the system clock reads a time before 1970");
  return reading;
}

namespace {

struct TimeFields {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::uint32_t nanos = 0;
  std::int64_t offset_seconds = 0;
};

// Eight characters of a time text as one word, the first character in the lowest byte.
std::uint64_t word_at(const char* p) noexcept {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

// Eight places of the written form: the bytes that are digits ('d' in the pattern), and the other
// characters, where they stand.
struct WordPattern {
  std::uint64_t digits = 0;
  std::uint64_t others = 0;
};

constexpr WordPattern word_pattern(std::string_view places) {
  WordPattern pattern;
  for (std::size_t i = 0; i < 8; ++i) {
    if (places[i] == 'd') {
      pattern.digits |= std::uint64_t{0xFF} << (8 * i);
    } else {
      pattern.others |= std::uint64_t{static_cast<unsigned char>(places[i])} << (8 * i);
    }
  }
  return pattern;
}

// Whether the word has a digit at every digit place and the pattern's characters elsewhere: eight
// places in a few steps. A digit is a byte 0x30 to 0x39: its high half is 3, and still is with 6 added.
bool matches(std::uint64_t word, WordPattern pattern) noexcept {
  constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0;
  const std::uint64_t digits = word & pattern.digits;
  const std::uint64_t threes = 0x3030303030303030 & pattern.digits;
  return (word & ~pattern.digits) == pattern.others && (digits & kHighHalves) == threes &&
         ((digits + (0x0606060606060606 & pattern.digits)) & kHighHalves) == threes;
}

constexpr WordPattern kDate = word_pattern("dddd-dd-");      // places 0 to 7
constexpr WordPattern kDayHour = word_pattern("ddTdd:dd");   // places 8 to 15
constexpr WordPattern kClock = word_pattern("dd:dd:dd");     // places 11 to 18

unsigned two_digits(const char* p) noexcept { return static_cast<unsigned>(p[0] - '0') * 10 + static_cast<unsigned>(p[1] - '0'); }

// The form this program writes ("2024-05-01T08:00:00.4805167Z"), read by fixed places: a payload holds
// tens of thousands of times. Anything else is left to read_any_form, which also reads this form.
bool read_written_form(std::string_view text, TimeFields& f) noexcept {
  if (text.size() < 20 || text.size() == 21 || text.back() != 'Z') return false;
  const char* c = text.data();
  if (!matches(word_at(c), kDate) || !matches(word_at(c + 8), kDayHour) || !matches(word_at(c + 11), kClock)) {
    return false;
  }
  bool digits = true;
  f.year = two_digits(c) * 100 + two_digits(c + 2);
  f.month = two_digits(c + 5);
  f.day = two_digits(c + 8);
  f.hour = two_digits(c + 11);
  f.minute = two_digits(c + 14);
  f.second = two_digits(c + 17);
  f.nanos = 0;
  f.offset_seconds = 0;
  if (text.size() > 20) {
    if (c[19] != '.') return false;
    // Digits past the ninth are below a nanosecond and are dropped. The kept ones are gathered as one
    // number and scaled once, so no digit waits on the scale of the one before it.
    static constexpr std::uint32_t kScale[] = {1'000'000'000, 100'000'000, 10'000'000, 1'000'000, 100'000,
                                               10'000,        1'000,       100,        10,        1};
    const std::size_t end = text.size() - 1;
    const std::size_t kept = end < 29 ? end : 29;
    std::uint32_t fraction = 0;
    for (std::size_t i = 20; i < kept; ++i) {
      digits &= c[i] >= '0' && c[i] <= '9';
      fraction = fraction * 10 + static_cast<std::uint32_t>(c[i] - '0');
    }
    for (std::size_t i = kept; i < end; ++i) digits &= c[i] >= '0' && c[i] <= '9';
    f.nanos = fraction * kScale[kept - 20];
  }
  return digits;
}

bool read_any_form(std::string_view text, TimeFields& f) noexcept {
  Cursor in(text);
  if (!in.digits(4, f.year) || !in.literal('-') || !in.digits(2, f.month) || !in.literal('-') ||
      !in.digits(2, f.day) || !in.any_of("Tt ") || !in.digits(2, f.hour) || !in.literal(':') ||
      !in.digits(2, f.minute) || !in.literal(':') || !in.digits(2, f.second)) {
    return false;
  }
  f.nanos = 0;
  if (in.literal('.')) {
    if (!in.peek_digit()) return false;
    // Digits past the ninth are below a nanosecond and are dropped.
    std::uint32_t scale = 100'000'000;
    while (in.peek_digit()) {
      const auto digit = static_cast<std::uint32_t>(in.next() - '0');
      f.nanos += digit * scale;
      scale /= 10;
    }
  }
  f.offset_seconds = 0;
  if (!in.any_of("Zz") && !in.literal_ignoring_case("UTC")) {
    const bool negative = in.literal('-');
    if (!negative && !in.literal('+')) return false;
    unsigned offset_hours, offset_minutes;
    if (!in.digits(2, offset_hours) || !in.literal(':') || !in.digits(2, offset_minutes) || offset_hours > 23 ||
        offset_minutes > 59) {
      return false;
    }
    f.offset_seconds = static_cast<std::int64_t>(offset_hours * 3600 + offset_minutes * 60);
    if (negative) f.offset_seconds = -f.offset_seconds;
  }
  return in.only_white_space_left();
}

}  // namespace

std::optional<UtcInstant> UtcInstant::parse(std::string_view text) noexcept {
  TimeFields f;
  if (!read_written_form(text, f) && !read_any_form(text, f)) return std::nullopt;
  // Second 60 is a leap second (RFC 3339 allows it at the end of any minute, as other writers place it
  // with their offsets). It is read as the second that follows, as the POSIX formula below counts it:
  // 23:59:60 is the instant of 00:00:00 the next day, after every time of 23:59:59 and with its fraction
  // kept. A UtcInstant holds no leap seconds, so it is written back in that form.
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month) || f.hour > 23 ||
      f.minute > 59 || f.second > 60) {
    return std::nullopt;
  }
  const std::int64_t local =
      days_from_civil(f.year, f.month, f.day) * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  // A leap second or an offset at either end of the four-digit years lands outside them, where the
  // instant would be written back with a year this reader refuses, and the vault holding it would no
  // longer open. Such a time is kept at the nearest instant that stays readable.
  static constexpr std::int64_t first = days_from_civil(0, 1, 1) * kSecondsPerDay;
  static constexpr std::int64_t last = days_from_civil(9999, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;
  const std::int64_t utc = local - f.offset_seconds;
  if (utc < first) return UtcInstant{first, 0};
  if (utc > last) return UtcInstant{last, 999'999'999};
  return UtcInstant{utc, f.nanos};
}

std::string UtcInstant::to_file_text() const { return format_rfc3339(*this, "Z"); }

UtcInstant::Text UtcInstant::file_text() const noexcept {
  Text text;
  format_rfc3339(*this, "Z", text);
  return text;
}

std::string UtcInstant::to_answer_text() const { return format_rfc3339(*this, "+00:00"); }

std::int64_t UtcInstant::nanoseconds_since(const UtcInstant& earlier) const noexcept {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t seconds_apart = seconds - earlier.seconds;  // both within years 0..9999: no overflow
  if (seconds_apart > kMax / 1'000'000'000 - 1) return kMax;
  if (seconds_apart < -(kMax / 1'000'000'000 - 1)) return -kMax;
  return seconds_apart * 1'000'000'000 + (static_cast<std::int64_t>(nanos) - static_cast<std::int64_t>(earlier.nanos));
}

}  // namespace quillora
