/*
 * Pins how UtcInstant reads, writes, orders and subtracts times. An instant is a count of seconds
 * since 1970 plus nanoseconds that always add forward, also before 1970. Parsed texts are brought
 * to UTC and written back in two styles, the file text ending in Z and the answer text ending in
 * +00:00. The clock test uses a fake clock, so no result depends on the time of the run.
 */
#include "domain/utc_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "fakes/fake_clocks.hpp"

namespace quillora {
namespace {

TEST(UtcTime, ReadTextsAreWrittenBackInUtcWithTheFractionRule) {
  // The fraction is written with 0, 3, 6 or 9 digits, the shortest that loses nothing: .5 becomes
  // .500 and .4805167 becomes .480516700. Offsets are subtracted, so 10:00 at -05:30 is 15:30 in
  // UTC, and 00:30 at +01:00 on 1 January falls in the previous year.
  const struct {
    const char* in;
    const char* file_text;
  } cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01T10:00:00-05:30", "2024-05-01T15:30:00Z"},
      {"2024-05-01 10:00:00Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00uTc", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00Z \t\n", "2024-05-01T10:00:00Z"},
      {"2024-05-01T12:00:00.5Z", "2024-05-01T12:00:00.500Z"},
      {"2024-05-01T12:00:00.250Z", "2024-05-01T12:00:00.250Z"},
      {"2024-05-01T12:00:00.000001Z", "2024-05-01T12:00:00.000001Z"},
      {"2024-05-01T12:00:00.4805167Z", "2024-05-01T12:00:00.480516700Z"},
      {"2024-05-01T12:00:00.1234567891Z", "2024-05-01T12:00:00.123456789Z"},
      {"2024-05-01T12:00:00.000Z", "2024-05-01T12:00:00Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {"2024-02-29T23:59:59Z", "2024-02-29T23:59:59Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    const auto t = UtcInstant::parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->to_file_text(), c.file_text) << c.in;
  }
}

TEST(UtcTime, MalformedTextsAreRefused) {
  // White space is accepted after the zone but not before the date or the zone. The offset needs
  // its colon and an hour below 24, a decimal point needs at least one digit, and the day must
  // exist in its month, so 29 February 2023 is refused.
  for (const char* text : {"", "2024-05-01T10:00:00", "2024-05-01T10:00:00Z trailing", "2024-05-01T10:00:00Zx",
                           "2024-05-01X10:00:00Z", "2024-5-01T10:00:00Z", "2024-05-01T10:00Z", "2024-13-01T10:00:00Z",
                           "2023-02-29T10:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T10:00:00.Z",
                           "2024-05-01T10:00:00+0200", "2024-05-01T10:00:00+24:00", " 2024-05-01T10:00:00Z",
                           "2024-05-01T10:00:00 UTC", "2024-05-01T1a:00:00Z", "2O24-05-01T10:00:00Z",
                           "2024-05-01T10:00:00.5aZ", "2024-05-01T10:00:00,500Z", "2024-05-01T10:00:00.-5Z",
                           "2024-05-01T10:00:00.5 Z", "2024-05-01T10:00:0.5Z", "2024-05-01T10:00:00. Z"}) {
    EXPECT_FALSE(UtcInstant::parse(text)) << text;
  }
}

// The written form is read by fixed places: every fraction length gives the nanoseconds of its first
// nine digits, and a wrong character at any digit place of that form is refused.
TEST(UtcTime, TheWrittenFormIsReadAtEveryFractionLengthAndCheckedAtEveryPlace) {
  const std::string digits = "123456789987654";
  for (std::size_t length = 1; length <= digits.size(); ++length) {
    const std::string text = "2024-05-01T12:00:00." + digits.substr(0, length) + "Z";
    // Builds the expected value separately from the parser: "12" is padded to 120000000. From ten
    // digits on the rest is cut, not rounded; the tenth digit is a 9, so rounding would show up as
    // 123456790.
    std::string nanos = digits.substr(0, std::min<std::size_t>(length, 9));
    nanos.append(9 - nanos.size(), '0');
    const auto t = UtcInstant::parse(text);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->nanos, std::stoul(nanos)) << text;
    EXPECT_EQ(t->seconds, 1'714'564'800) << text;
  }
  // Has twelve fraction digits, so the places past the ninth are tested too: they do not count
  // towards the value but must still be digits.
  const std::string written = "2024-05-01T12:34:56.480516700123Z";
  // Stops before the final Z; the separators are passed over by the check below.
  for (std::size_t place = 0; place + 1 < written.size(); ++place) {
    if (written[place] < '0' || written[place] > '9') continue;
    // '/' and ':' are the characters just before '0' and just after '9' in ASCII, where a range
    // check that is off by one would let them through.
    for (const char wrong : {'/', ':', 'a', ' ', '-'}) {
      std::string text = written;
      text[place] = wrong;
      EXPECT_FALSE(UtcInstant::parse(text)) << text;
    }
  }
}

TEST(UtcTime, ALeapSecondReadsAsTheSecondThatFollows) {
  // Second 60 is carried into the next minute and its fraction kept, so 23:59:60.5 reads as
  // 00:00:00.500 of the next day. The offset applies as usual: 00:59:60 at +01:00 is midnight UTC.
  const struct {
    const char* in;
    const char* file_text;
  } cases[] = {
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z"},
      {"2016-12-31T23:59:60.5Z", "2017-01-01T00:00:00.500Z"},
      {"2017-01-01T00:59:60+01:00", "2017-01-01T00:00:00Z"},
      {"2015-06-30t23:59:60z", "2015-07-01T00:00:00Z"},
      {"2024-05-01T10:14:60Z", "2024-05-01T10:15:00Z"},  // wherever another writer put it
  };
  for (const auto& c : cases) {
    const auto t = UtcInstant::parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->to_file_text(), c.file_text) << c.in;
  }
  EXPECT_LT(*UtcInstant::parse("2016-12-31T23:59:59.999Z"), *UtcInstant::parse("2016-12-31T23:59:60Z"));
  // Past either end of the four-digit years: kept at the last readable instant, so the text written
  // back reads again.
  for (const auto& [in, file_text] : {std::pair{"9999-12-31T23:59:60Z", "9999-12-31T23:59:59.999999999Z"},
                                      std::pair{"9999-12-31T23:30:00-01:00", "9999-12-31T23:59:59.999999999Z"},
                                      std::pair{"0000-01-01T00:30:00+01:00", "0000-01-01T00:00:00Z"}}) {
    const auto t = UtcInstant::parse(in);
    ASSERT_TRUE(t) << in;
    EXPECT_EQ(t->to_file_text(), file_text) << in;
    // Writing and reading again must give the same instant, not merely a readable text.
    EXPECT_EQ(UtcInstant::parse(t->to_file_text()), t) << in;
  }
  // Only 60 is let through: second 61 and minute 60 are both refused.
  EXPECT_FALSE(UtcInstant::parse("2016-12-31T23:59:61Z"));
  EXPECT_FALSE(UtcInstant::parse("2016-12-31T23:60:00Z"));
}

TEST(UtcTime, AnswersUseTheNumericOffset) {
  EXPECT_EQ(UtcInstant::parse("2024-05-01T12:00:00.250Z")->to_answer_text(), "2024-05-01T12:00:00.250+00:00");
  // 1,500 nanoseconds are not a whole number of microseconds, so all nine digits are written.
  EXPECT_EQ((UtcInstant{1'714'564'800, 1'500}).to_answer_text(), "2024-05-01T12:00:00.000001500+00:00");
  EXPECT_EQ((UtcInstant{0, 0}).to_answer_text(), "1970-01-01T00:00:00+00:00");
}

TEST(UtcTime, TheFixedBufferTextIsTheFileTextForEveryYear) {
  // Years outside 0 to 9999 never come from a file but can be held; they keep the four-digit
  // minimum width without being cut.
  const struct {
    // Seconds may be negative while the nanoseconds still count forward: one second before year 0
    // plus 250,000,000 nanoseconds is 23:59:59.250. The minus sign counts towards the four places,
    // which gives "-001".
    UtcInstant t;
    const char* file_text;
  } cases[] = {
      {{1'714'550'400, 480'516'700}, "2024-05-01T08:00:00.480516700Z"},
      {{-62'167'219'200, 0}, "0000-01-01T00:00:00Z"},
      {{-62'167'219'201, 250'000'000}, "-001-12-31T23:59:59.250Z"},
      {{253'402'300'799, 1'000}, "9999-12-31T23:59:59.000001Z"},
      {{253'402'300'800, 0}, "10000-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    // The view is compared in the same expression that creates the buffer it was taken from, so it
    // is not kept after that temporary is gone.
    EXPECT_EQ(c.t.file_text().view(), c.file_text);
    EXPECT_EQ(c.t.to_file_text(), c.file_text);
  }
}

TEST(UtcTime, ClockReadingKeepsFullResolutionAndRefusesTimesBefore1970) {
  // Compiles only where system_clock counts in nanoseconds or finer, since a coarser clock would
  // not take nanoseconds without an explicit cast.
  testing::FakeUtcClock clock(std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'714'550'400'480'516'700)));
  const UtcInstant t = UtcInstant::now(clock);
  EXPECT_EQ(t.to_file_text(), "2024-05-01T08:00:00.480516700Z");
  clock.set(std::chrono::system_clock::time_point(std::chrono::seconds(-1)));
  // The limit belongs to the clock reading alone; parse accepts times before 1970.
  EXPECT_THROW(UtcInstant::now(clock), std::runtime_error);
}

TEST(UtcTime, DifferenceIsExactToTheNanosecond) {
  // The two instants lie on either side of a full second: 1,000,000,000 - 999,999,999 leaves 1.
  // The earlier one has the larger nanoseconds, so the ordering check fails if they are compared
  // before the seconds.
  const UtcInstant a{100, 999'999'999};
  const UtcInstant b{101, 0};
  EXPECT_EQ(b.nanoseconds_since(a), 1);
  EXPECT_EQ(a.nanoseconds_since(b), -1);
  EXPECT_LT(a, b);
}

}  // namespace
}  // namespace quillora
