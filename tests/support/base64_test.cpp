#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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

// Base64 the slow way, six bits at a time from a stream of bits: a second reading of the alphabet and
// the padding rule against which the encoder's pieces of six and three bytes are checked.
std::string reference_encode(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (const std::uint8_t byte : bytes) {
    bits = (bits << 8) | byte;
    held += 8;
    while (held >= 6) {
      held -= 6;
      text.push_back(kAlphabet[(bits >> held) & 63]);
    }
  }
  if (held > 0) text.push_back(kAlphabet[(bits << (6 - held)) & 63]);
  while (text.size() % 4 != 0) text.push_back('=');
  return text;
}

TEST(Base64, EncodesAsTheReferenceDoesAtEveryLengthAndWritesNothingPastTheText) {
  std::mt19937 random(20260514);
  std::vector<std::vector<std::uint8_t>> inputs;
  for (std::size_t length = 0; length <= 100; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t> bytes(length);
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
      inputs.push_back(std::move(bytes));
    }
    inputs.emplace_back(length, std::uint8_t{0x00});
    inputs.emplace_back(length, std::uint8_t{0xFF});
  }
  // Every byte value at every place of a six-byte step and of the three- and one-byte tails.
  for (std::size_t place = 0; place < 10; ++place) {
    for (int value = 0; value < 256; ++value) {
      std::vector<std::uint8_t> bytes(10, 0x5A);
      bytes[place] = static_cast<std::uint8_t>(value);
      inputs.push_back(bytes);
    }
  }
  for (const auto& bytes : inputs) {
    const std::string expected = reference_encode(bytes);
    ASSERT_EQ(base64_encode(bytes), expected);
    std::string room(base64_encoded_size(bytes.size()) + 8, '#');
    base64_encode_to(bytes, room.data());
    ASSERT_EQ(room, expected + "########");
    ASSERT_EQ(base64_decode(expected), bytes) << expected;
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
