#include "support/json/json_writer.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "support/json/json_reader.hpp"
#include "support/json_text.hpp"

namespace quillora::json {
namespace {

template <class W>
void write_sample(W& w) {
  w.begin_object();
  w.key("name").string("a \"b\"\n\xC3\xB1");
  w.key("count").unsigned_integer(18446744073709551615u);
  w.key("delta").signed_integer(-5);
  w.key("flags").begin_array().boolean(true).boolean(false).null().end_array();
  w.key("empty").begin_object().end_object();
  w.key("none").begin_array().end_array();
  w.key("nested").begin_object().key("x").begin_array().begin_object().key("y").null().end_object().end_array().end_object();
  w.end_object();
}

// Texts that need no escape are written in one piece; every byte value must still come out as the
// one escaping rule writes it, in a key and in a value.
TEST(JsonWriter, EveryByteIsEscapedByTheOneRule) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = std::string("a") + static_cast<char>(byte) + "z";
    std::string expected = "{";
    append_json_string(expected, text);
    expected += ":";
    append_json_string(expected, text);
    expected += "}";
    Writer w;
    w.begin_object().key(text).string(text).end_object();
    EXPECT_EQ(w.text(), expected) << byte;
  }
}

// The escape check looks at texts in pieces of sixteen, eight and four bytes: a byte that needs an
// escape is found wherever it stands in a text of any length, and bytes next to it that need none
// (the space, DEL, and bytes from 0x80 up, which read as negative in a signed compare) are not taken
// for one.
TEST(JsonWriter, EscapesAreFoundAtEveryPlaceOfTextsOfEveryLength) {
  const char bytes[] = {'"', '\\', '\x00', '\x1F', '\n', ' ', '\x7F', '\x80', '\xC3', '\xFF'};
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const char byte : bytes) {
        std::string text(length, 'm');
        text[at] = byte;
        std::string expected;
        append_json_string(expected, text);
        Writer w;
        w.string(text);
        EXPECT_EQ(w.text(), expected) << "length " << length << ", byte " << int(static_cast<unsigned char>(byte))
                                      << " at " << at;
      }
    }
  }
}

TEST(JsonWriter, WritesCompactText) {
  Writer w;
  write_sample(w);
  const std::string expected =
      R"({"name":"a \"b\"\n)" "\xC3\xB1" R"(","count":18446744073709551615,"delta":-5,"flags":[true,false,null],)"
      R"("empty":{},"none":[],"nested":{"x":[{"y":null}]}})";
  EXPECT_EQ(w.text(), expected);

  SecretWriter secret;
  write_sample(secret);
  EXPECT_EQ(secret.take().view(), expected);
}

TEST(JsonWriter, WritesTwoSpacePrettyTextWithoutFinalLineFeed) {
  Writer w(Layout::Pretty);
  write_sample(w);
  EXPECT_EQ(w.take(),
            "{\n"
            "  \"name\": \"a \\\"b\\\"\\n\xC3\xB1\",\n"
            "  \"count\": 18446744073709551615,\n"
            "  \"delta\": -5,\n"
            "  \"flags\": [\n"
            "    true,\n"
            "    false,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"nested\": {\n"
            "    \"x\": [\n"
            "      {\n"
            "        \"y\": null\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonWriter, WrittenTextReadsBackEqual) {
  for (Layout layout : {Layout::Compact, Layout::Pretty}) {
    Writer w(layout);
    write_sample(w);
    auto first = parse(w.text());
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->find("name")->if_string()->view(), "a \"b\"\n\xC3\xB1");
    Writer compact;
    write_sample(compact);
    EXPECT_EQ(*first, *parse(compact.text()));
  }
}

// A text written into room of its own is the text the string writer gives, for pieces of every length
// (each length has its own way of copying); room that falls short is never written past.
TEST(JsonWriter, WritingIntoRoomGivesTheSameTextAtEveryLengthAndStopsAtTheRoom) {
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + (i * 7 + length) % 26));
    Writer expected_writer;
    expected_writer.begin_array().string(text).plain_string(text).unsigned_integer(length).end_array();
    const std::string expected = expected_writer.take();

    std::string room(expected.size() + 16, '#');
    BasicWriter<SpanOutput> w{SpanOutput(std::span(room.data(), expected.size()))};
    w.begin_array().string(text).plain_string(text).unsigned_integer(length).end_array();
    ASSERT_FALSE(w.output().overflowed()) << length;
    ASSERT_EQ(room, expected + std::string(16, '#')) << length;

    std::string short_room(expected.size(), '#');
    BasicWriter<SpanOutput> cut{SpanOutput(std::span(short_room.data(), expected.size() - 1))};
    cut.begin_array().string(text).plain_string(text).unsigned_integer(length).end_array();
    EXPECT_TRUE(cut.output().overflowed()) << length;
    EXPECT_EQ(short_room, expected.substr(0, expected.size() - 1) + "#") << length;
  }
}

}  // namespace
}  // namespace quillora::json
