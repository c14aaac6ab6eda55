#include "support/base64.hpp"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBackForEveryLengthUpTo40) {
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'f'}), "Zg==");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'f', 'o'}), "Zm8=");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{'f', 'o', 'o'}), "Zm9v");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}), "+/+/");

  std::vector<std::uint8_t> bytes;
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    EXPECT_EQ(base64_decode(text), bytes) << text;
    bytes.push_back(static_cast<std::uint8_t>(length * 37 + 250));
  }
}

TEST(Base64, RefusesEveryNonCanonicalText) {
  const std::string_view refused[] = {
      "Zg",        // unpadded
      "Zg=",       // short padding
      "Zm8",       //
      "Zg===",     // too much padding
      "Zh==",      // unused bits not zero
      "Zm9=",      //
      "Zm 9v",     // white space
      "Zm9v\n",    //
      "Zm9v\r\nZm9v",
      "-_-_",      // URL-safe alphabet
      "Zm9v-A==",  //
      "Zm=v",      // padding inside
      "=Zm9",
      "====",
      "Zm9v====",
      "Zm9\xC3\xA9",
  };
  for (std::string_view text : refused) {
    EXPECT_FALSE(base64_decode(text).has_value()) << text;
  }
  EXPECT_EQ(base64_decode("Zg=="), std::vector<std::uint8_t>{'f'});
}

}  // namespace
}  // namespace quillora
