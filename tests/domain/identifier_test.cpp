/*
 * Checks reading, writing and making of identifiers. Fixed examples show which written forms
 * Uuid::parse takes; a wider test then writes random identifiers in each form and spoils each
 * place of two forms with characters that do not belong there. New identifiers are checked with
 * scripted random bytes for the exact bits and with the system's source for the general shape.
 */
#include "domain/identifier.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

constexpr const char* kCanonical = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The hex digits may be in either case, but the prefix urn:uuid: only in lower case: the test
// below has URN:UUID: refused.
TEST(Identifier, EveryAcceptedFormIsWrittenBackInTheCanonicalForm) {
  for (const char* form : {"0f8fad5b-d9cb-469f-a165-70867728950e", "0F8FAD5B-D9CB-469F-A165-70867728950E",
                           "{0f8fad5b-d9cb-469f-a165-70867728950e}", "urn:uuid:0F8FAD5B-d9cb-469f-a165-70867728950e",
                           "0f8fad5bd9cb469fa16570867728950e"}) {
    const auto id = Uuid::parse(form);
    ASSERT_TRUE(id) << form;
    EXPECT_EQ(id->to_string(), kCanonical) << form;
  }
}

TEST(Identifier, OtherTextsAreRefused) {
  // The last text has the right length of 36 but lacks a hyphen, so checking the length alone
  // would let it through.
  for (const char* text : {"", " 0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e ",
                           "0f8fad5b+d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950g",
                           "(0f8fad5b-d9cb-469f-a165-70867728950e)", "URN:UUID:0f8fad5b-d9cb-469f-a165-70867728950e",
                           "0f8fad5bd9cb469fa16570867728950", "0f8fad5b-d9cb-469fa165-70867728950e0"}) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
}

// Every digit place of every form is read and written: random identifiers against a byte-by-byte
// formatting, and a wrong character at each place of each form refused.
TEST(Identifier, EveryDigitPlaceIsReadWrittenAndChecked) {
  SystemRandomSource system;
  for (int round = 0; round < 200; ++round) {
    const Uuid id = Uuid::new_v4(system);
    std::string expected;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
      // Hyphens stand before bytes 4, 6, 8 and 10, which gives groups of 8, 4, 4, 4 and 12 digits.
      if (i == 4 || i == 6 || i == 8 || i == 10) expected.push_back('-');
      // Two digits and the closing NUL that snprintf writes.
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", id.bytes[i]);
      expected.append(pair);
    }
    ASSERT_EQ(id.to_string(), expected);
    std::string bare = expected;
    std::erase(bare, '-');
    std::string upper = expected;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& form : {expected, upper, bare, "{" + expected + "}", "urn:uuid:" + upper}) {
      ASSERT_EQ(Uuid::parse(form), id) << form;
    }
  }
  for (const std::string_view form : {std::string_view(kCanonical), std::string_view("0f8fad5bd9cb469fa16570867728950e")}) {
    for (std::size_t place = 0; place < form.size(); ++place) {
      // Several of these are direct neighbours of the digit ranges in ASCII: / and : around 0 to
      // 9, @ and G around A to F, ` and g around a to f. A range check that is off by one takes
      // one of them.
      for (const char wrong : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '-', 'a'}) {
        if (wrong == form[place]) continue;
        std::string text(form);
        text[place] = wrong;
        // A hex digit is wrong only where a hyphen belongs.
        const bool hyphen_place = form[place] == '-';
        // At a digit's place an a gives another valid identifier, not a wrong text.
        if (!hyphen_place && wrong == 'a') continue;
        EXPECT_FALSE(Uuid::parse(text)) << text;
      }
    }
  }
}

TEST(Identifier, NewIdentifierIsVersion4WithTheRfcVariant) {
  testing::FakeRandomSource random;
  random.script(std::vector<std::uint8_t>(16, 0xFF));
  const std::string all_ones = Uuid::new_v4(random).to_string();
  // The version takes the upper half of byte 6 and the variant the top two bits of byte 8: 0xFF
  // becomes 0x4F and 0xBF, and 0x00 becomes 0x40 and 0x80. The remaining bits come from the source
  // unchanged.
  EXPECT_EQ(all_ones, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  random.script(std::vector<std::uint8_t>(16, 0x00));
  EXPECT_EQ(Uuid::new_v4(random).to_string(), "00000000-0000-4000-8000-000000000000");

  SystemRandomSource system;
  for (int i = 0; i < 64; ++i) {
    const std::string text = Uuid::new_v4(system).to_string();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
  }
}

TEST(Identifier, FailingRandomSourceIsFatalNotAnError) {
  testing::FakeRandomSource random;
  random.fail_next = 1;
  // The failure arrives as an exception, so no caller can go on with an identifier made without
  // random bytes.
  EXPECT_THROW(Uuid::new_v4(random), RandomSourceFailure);
}

}  // namespace
}  // namespace quillora
