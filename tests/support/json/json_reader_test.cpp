/*
 * Feeds JSON texts to parse() and checks the resulting tree or the refusal. A success gives a
 * Value whose nodes carry their byte offset in the text; a failure gives an error with a kind, an
 * offset and a message. Beyond fixed examples, one test compares two ways of reading strings over
 * many byte sequences, and another passes a SetAsideStrings that collects long strings as views.
 * Those views point into the parsed text, so the text has to outlive them.
 */
#include "support/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora::json {
namespace {

TEST(JsonReader, ReadsEveryKindWithItsOffset) {
  // The leading space puts the object at offset 1 and its first key at 2; after the three bytes of
  // "s" with its quotes and the colon, the value's opening quote is at 6.
  const std::string text = " {\"s\":\"a\\\"\\u00e9\\ud83d\\ude00\",\"t\":true,\"n\":null,\"i\":-12,\"u\":18446744073709551615,"
                           "\"f\":3.0,\"a\":[1,{}],\"o\":{}}\r\n\t";
  auto value = parse(text);
  ASSERT_TRUE(value) << value.error().message;
  const Object& members = *value->if_object();
  ASSERT_EQ(members.size(), 8u);
  EXPECT_EQ(value->offset(), 1u);
  EXPECT_EQ(members[0].key, "s");
  EXPECT_EQ(members[0].key_offset, 2u);
  EXPECT_EQ(members[0].value.offset(), 6u);
  EXPECT_EQ(members[0].value.if_string()->view(), "a\"\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(*members[1].value.if_boolean(), true);
  EXPECT_TRUE(members[2].value.is_null());
  // An Integer is a sign flag and a magnitude, which lets one type hold both negative numbers and
  // the whole unsigned 64-bit range.
  EXPECT_EQ(*members[3].value.if_integer(), (Integer{true, 12}));
  EXPECT_EQ(*members[4].value.if_integer(), (Integer{false, 18446744073709551615u}));
  ASSERT_EQ(members[5].value.kind(), Kind::Float);  // 3.0 stays a float, never the integer 3
  EXPECT_EQ(*members[5].value.if_float(), 3.0);
  EXPECT_EQ(members[6].value.if_array()->size(), 2u);
  // The first "{}]" in the text is the array's second element, because the empty object under "o"
  // is followed by a brace.
  EXPECT_EQ(members[6].value.if_array()->at(1).offset(), text.find("{}]"));
  EXPECT_TRUE(members[7].value.if_object()->empty());
}

TEST(JsonReader, NumbersKeepTheirFormAndSign) {
  // The form decides the kind: 1e2 is a Float although its value is whole. Zero has a single
  // representation, so -0 reads as {false, 0} and equals 0. In the Float rows the integer is a
  // filler that is not compared.
  const struct {
    std::string_view text;
    Kind kind;
    Integer integer;
  } cases[] = {
      {"0", Kind::Integer, {false, 0}},
      {"-0", Kind::Integer, {false, 0}},
      {"-9223372036854775808", Kind::Integer, {true, 9223372036854775808u}},
      {"18446744073709551616", Kind::Float, {}},  // beyond u64: only a float can hold it
      {"1e2", Kind::Float, {}},
      {"-1.5", Kind::Float, {}},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->kind(), c.kind) << c.text;
    if (c.kind == Kind::Integer) {
      EXPECT_EQ(*value->if_integer(), c.integer) << c.text;
    }
  }
}

TEST(JsonReader, KeepsRepeatedKeysInOrderAndFindsTheLaterOne) {
  auto value = parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->if_object()->size(), 3u);
  // find gives the last of the repeated members, here 3 and not 1, while the member list still
  // holds all three entries.
  EXPECT_EQ(*value->find("a")->if_integer(), (Integer{false, 3}));
  EXPECT_EQ(value->find("c"), nullptr);
}

TEST(JsonReader, RefusesWhatIsNotExactlyOneValue) {
  // TrailingCharacters means that a complete value was read and something other than white space
  // follows it; a text that breaks off or goes wrong inside its first value is a Syntax error.
  const struct {
    std::string_view text;
    ReadErrorKind kind;
  } cases[] = {
      {"", ReadErrorKind::Syntax},
      {" \n", ReadErrorKind::Syntax},
      {"\xEF\xBB\xBF{}", ReadErrorKind::ByteOrderMark},
      {"{} {}", ReadErrorKind::TrailingCharacters},
      {"{}x", ReadErrorKind::TrailingCharacters},
      {"1 2", ReadErrorKind::TrailingCharacters},
      {"\f{}", ReadErrorKind::Syntax},        // form feed is no JSON white space
      {"{}\xC2\xA0", ReadErrorKind::TrailingCharacters},  // nor is a no-break space
      {"{} // note", ReadErrorKind::TrailingCharacters},
      {"/* c */ {}", ReadErrorKind::Syntax},
      {"{\"a\":1,}", ReadErrorKind::Syntax},
      {"[1,]", ReadErrorKind::Syntax},
      {"{'a':1}", ReadErrorKind::Syntax},
      {"{\"a\" 1}", ReadErrorKind::Syntax},
      {"{1:1}", ReadErrorKind::Syntax},
      {"[1", ReadErrorKind::Syntax},
      {"{\"a\":1", ReadErrorKind::Syntax},
      {"01", ReadErrorKind::TrailingCharacters},  // the lexer reads 0, then 1
      {"NaN", ReadErrorKind::Syntax},
      {"1e400", ReadErrorKind::Syntax},
      {"\"tab\there\"", ReadErrorKind::Syntax},
      {"\"\xC3\x28\"", ReadErrorKind::Syntax},     // invalid UTF-8
      {"\"\\ud800\"", ReadErrorKind::Syntax},      // lone surrogate
      {"\"\\x41\"", ReadErrorKind::Syntax},
      {"tru", ReadErrorKind::Syntax},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().kind, c.kind) << c.text << ": " << value.error().message;
  }
}

TEST(JsonReader, ErrorsTellWhereAndNeverQuoteTheText) {
  auto value = parse("{\n  \"password\": \"hunter2\n\"}");
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().kind, ReadErrorKind::Syntax);
  EXPECT_NE(value.error().message.find("at line 2 column"), std::string::npos) << value.error().message;
  EXPECT_EQ(value.error().message.find("hunter2"), std::string::npos);

  auto trailing = parse("[1]\n\n  x");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().message, "trailing characters at line 3 column 3");
  EXPECT_EQ(trailing.error().offset, 7u);
}

// Strings without escapes are read straight from the text; any other string goes through the lexer.
// An escape in front sends the same bytes through the lexer, so both readings must agree on every
// byte sequence: accepted with the same value, or refused at the same place.
TEST(JsonReader, StringsReadFromTheTextAgreeWithTheLexer) {
  std::vector<std::string> contents;
  for (int a = 0; a < 256; ++a) {
    contents.emplace_back(1, static_cast<char>(a));
    for (int b = 0; b < 256; ++b) contents.push_back({static_cast<char>(a), static_cast<char>(b)});
    // Longer strings are checked sixteen bytes at a time: each byte at each place of a block.
    for (std::size_t at = 0; at < 16; ++at) contents.push_back(std::string(at, 'a') + static_cast<char>(a) + std::string(15 - at, '~'));
  }
  // Values on both sides of the limits that UTF-8 sets for continuation bytes, such as A0 as the
  // least second byte after E0, 9F as the greatest after ED and 8F as the greatest after F4,
  // together with NUL, the quote and the backslash.
  const unsigned char edges[] = {0x00, 0x22, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  // E0 to EF lead three-byte sequences and F0 to F4 four-byte ones; F5 is the first lead past the
  // end of Unicode and must be refused.
  for (int lead = 0xE0; lead <= 0xF5; ++lead) {
    for (unsigned char second : edges) {
      for (unsigned char third : edges) {
        contents.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)});
        for (unsigned char fourth : edges) {
          contents.push_back({static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                              static_cast<char>(fourth)});
        }
      }
    }
  }
  for (const std::string& content : contents) {
    // The x keeps a backslash at the end of content from escaping the closing quote, and gives a
    // cut-off multi-byte sequence an ordinary byte to fail on.
    const std::string text = "[\"" + content + "x\"]";
    auto plain = parse(text);
    auto lexed = parse("[\"\\u0041" + content + "x\"]");
    ASSERT_EQ(plain.has_value(), lexed.has_value()) << ::testing::PrintToString(content);
    if (plain) {
      const std::string value(plain->if_array()->at(0).if_string()->view());
      EXPECT_EQ(lexed->if_array()->at(0).if_string()->view(), "A" + value);
      // With a backslash the value is the decoded text, for example one line feed for \n, so it
      // cannot be compared with the raw content.
      if (content.find('\\') == std::string::npos) {
        EXPECT_EQ(value, content + "x");
      }
    } else {
      EXPECT_EQ(plain.error().kind, lexed.error().kind) << ::testing::PrintToString(content);
      EXPECT_EQ(plain.error().offset + 6, lexed.error().offset) << ::testing::PrintToString(content);
    }
  }
}

TEST(JsonReader, OffsetsAfterStringsReadFromTheText) {
  const std::string text = "{\"k\" : \"v\",\n \"n\":[1,\"a\",-2.5,\"b\",\"\xC3\xA9\"],\"t\":\"\\t\", \"\xC3\xBC\": \"z\" ,  y}";
  auto value = parse(text);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().offset, text.find('y'));
  EXPECT_EQ(value.error().message.find("line 2 column"), value.error().message.size() - 16) << value.error().message;

  auto good = parse("{\"k\" : \"v\",\n \"n\":[1,\"a\",-2.5,\"b\"],\"\xC3\xBC\": \"z\" }");
  ASSERT_TRUE(good) << good.error().message;
  const Object& members = *good->if_object();
  EXPECT_EQ(members[0].key_offset, 1u);
  EXPECT_EQ(members[0].value.offset(), 7u);
  const Array& items = *members[1].value.if_array();
  EXPECT_EQ(items[1].if_string()->view(), "a");
  // Offsets go on counting across strings and the line feed: that is byte 11, the second line
  // starts at 12, the array at 17, and the quote of "a" follows "1," at 20.
  EXPECT_EQ(items[1].offset(), 20u);
  EXPECT_EQ(items[3].if_string()->view(), "b");
  EXPECT_EQ(items[3].offset(), 29u);
  EXPECT_EQ(members[2].key, "\xC3\xBC");
  EXPECT_EQ(members[2].value.if_string()->view(), "z");
}

TEST(JsonReader, SetsAsideLongPlainStringsAsViewsOfTheText) {
  const std::string long_plain(40, 'q');
  const std::string text = "{\"" + long_plain + "\":[\"" + long_plain + "\",\"short\",\"" + long_plain +
                           "\\n\"],\"b\":\"" + long_plain + "\"}";
  // 40 is the least length in bytes that is set aside; long_plain has exactly that length, so the
  // limit is inclusive.
  SetAsideStrings set_aside{40, {}, {}};
  auto value = parse(text, set_aside);
  ASSERT_TRUE(value) << value.error().message;

  // Only the two plain string values of 40 bytes or more: not the key, the short one or the escaped one.
  ASSERT_EQ(set_aside.entries.size(), 2u);
  const Object& members = *value->if_object();
  const Array& items = *members[0].value.if_array();
  EXPECT_EQ(members[0].key, long_plain);
  EXPECT_EQ(set_aside.entries[0].offset, items[0].offset());
  EXPECT_EQ(set_aside.entries[1].offset, members[1].value.offset());
  for (const auto& entry : set_aside.entries) {
    EXPECT_EQ(entry.content, long_plain);
    // An entry's offset is that of the opening quote, so the content starts one byte later.
    EXPECT_EQ(entry.content.data(), text.data() + entry.offset + 1);  // in the text, not a copy
    ASSERT_NE(set_aside.find(entry.offset), nullptr);
    EXPECT_EQ(set_aside.find(entry.offset)->data(), entry.content.data());
  }
  // The tree keeps an empty string in place of one set aside. A reader must look up the node's
  // offset with find to tell it from a string that is really empty; null means the tree holds the
  // value itself.
  EXPECT_TRUE(items[0].if_string()->empty());
  EXPECT_TRUE(members[1].value.if_string()->empty());
  EXPECT_EQ(items[1].if_string()->view(), "short");
  EXPECT_EQ(items[2].if_string()->view(), long_plain + "\n");
  EXPECT_EQ(set_aside.find(items[1].offset()), nullptr);

  // Refusals are those of parse(), with the same diagnostic.
  const std::string refused = "[\"" + long_plain + "\", tru]";
  // The long string stands before the bad literal, so the refusal comes when a string that
  // qualifies has already been passed.
  EXPECT_EQ(parse(refused, set_aside), parse(refused));
}

TEST(JsonReader, CapsNestingDepthWithoutRecursing) {
  const auto nested = [](std::size_t depth, std::string inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  EXPECT_TRUE(parse(nested(128)));
  auto too_deep = parse(nested(129));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, ReadErrorKind::TooDeep);
  // The 129th bracket, at offset 128, is the first beyond the default limit of 128 levels.
  EXPECT_EQ(too_deep.error().offset, 128u);

  // Deep enough to overflow the stack of a recursive reader.
  EXPECT_EQ(parse(nested(1'000'000)).error().kind, ReadErrorKind::TooDeep);
  // The second brace stands where a key is required, so this fails at depth 1, long before the
  // depth limit could matter.
  EXPECT_EQ(parse(std::string(1'000'000, '{')).error().kind, ReadErrorKind::Syntax);  // keys must be strings
  EXPECT_EQ(parse(nested(3), ParseOptions{.max_depth = 2}).error().kind, ReadErrorKind::TooDeep);
}

}  // namespace
}  // namespace quillora::json
