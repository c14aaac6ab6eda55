/*
 * Pins the text form of the transfer envelope: the exact layout that is written, the compact
 * header text used as associated data, and what the readers accept or refuse. sample() builds the
 * envelope that kSampleText and kSampleAad spell out, so the three must change together. Tests
 * make their inputs by small edits to those texts and pass them on as bytes.
 * parse_transfer_envelope gives an envelope comparable with sample(), while read_transfer_envelope
 * may give a ciphertext that still points into the input bytes, which must then outlive the
 * result.
 */
#include "domain/transfer_envelope.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

PortableDataTransferEnvelope sample(std::string ciphertext = "q83vASNFZ4mrze8BI0VniQ==") {
  PortableDataTransferEnvelope e;
  e.header.magic = "QUILLORA-QZ";
  e.header.format_version = 2;
  // Filled by position in the order algorithm, memory cost, iterations, parallelism, salt, so
  // reordering the struct's fields would change what these values mean.
  e.header.kdf = {"argon2id", 65536, 3, 1, "AAECAwQFBgcICQoLDA0ODw=="};
  e.header.cipher = "aes-256-gcm";
  e.header.nonce = "EBESExQVFhcYGRob";
  e.ciphertext = std::move(ciphertext);
  return e;
}

// No line feed follows the closing brace. The serializer's output is compared byte for byte, so
// adding one here would fail that test.
constexpr std::string_view kSampleText =
    "{\n"
    "  \"header\": {\n"
    "    \"magic\": \"QUILLORA-QZ\",\n"
    "    \"formatVersion\": 2,\n"
    "    \"kdf\": {\n"
    "      \"algorithm\": \"argon2id\",\n"
    "      \"memoryCostKib\": 65536,\n"
    "      \"iterations\": 3,\n"
    "      \"parallelism\": 1,\n"
    "      \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\"\n"
    "    },\n"
    "    \"cipher\": \"aes-256-gcm\",\n"
    "    \"nonce\": \"EBESExQVFhcYGRob\"\n"
    "  },\n"
    "  \"ciphertext\": \"q83vASNFZ4mrze8BI0VniQ==\"\n"
    "}";

// The header of kSampleText with the same key order, no white space and no ciphertext. It is a
// complete JSON object, so tests also splice it in as a header.
constexpr std::string_view kSampleAad =
    "{\"magic\":\"QUILLORA-QZ\",\"formatVersion\":2,\"kdf\":{\"algorithm\":\"argon2id\",\"memoryCostKib\":65536,"
    "\"iterations\":3,\"parallelism\":1,\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\"},\"cipher\":\"aes-256-gcm\","
    "\"nonce\":\"EBESExQVFhcYGRob\"}";

// Changes the first occurrence only. A `from` that is not found is reported as a failure and the
// text comes back unchanged, so a case whose edit no longer applies cannot pass unnoticed.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// A ciphertext text long enough to be read in place rather than through the JSON reader.
std::string long_base64(std::size_t length) {
  // Repeats a 64-character alphabet without padding, so the text starts with "ABCD" and is the
  // same on each run; 50,000 characters end 16 into the alphabet, on 'P'.
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
    text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i % 64]);
  return text;
}

TEST(TransferEnvelopeTest, WritesTheSixteenLineLayoutAndItsAssociatedData) {
  EXPECT_EQ(serialize_transfer_envelope(sample()), kSampleText);
  EXPECT_EQ(portable_header_aad(sample().header), kSampleAad);
}

// Layout, key order, escapes and undeclared members change nothing that is read, hence nothing of
// the associated data rebuilt from it.
TEST(TransferEnvelopeTest, ReadsEveryLayoutOfTheSameValues) {
  const std::string text(kSampleText);
  // The header by position instead of by key, with the kdf as a nested array. The values must
  // stand in the order in which kSampleText lists its members.
  const std::string header_array =
      "[\"QUILLORA-QZ\",2,[\"argon2id\",65536,3,1,\"AAECAwQFBgcICQoLDA0ODw==\"],\"aes-256-gcm\",\"EBESExQVFhcYGRob\"]";
  const std::pair<const char*, std::string> cases[] = {
      {"as written", text},
      {"carriage returns", with_crlf(text)},
      {"compact, reordered",
       "{\"ciphertext\":\"q83vASNFZ4mrze8BI0VniQ==\",\"header\":" + std::string(kSampleAad) + "}"},
      {"trailing line feeds", text + "\n\n\r\n "},
      {"kdf keys reordered", replace(replace(text, "      \"algorithm\": \"argon2id\",\n", ""), "\"salt\"",
                                     "\"algorithm\": \"argon2id\", \"salt\"")},
      {"extra members skipped",
       replace(replace(text, "\"magic\"", "\"comment\": {\"deep\": [1, null, \"x\"]}, \"magic\""), "\"salt\"",
               "\"pepper\": 7, \"salt\"")},
      {"escape in a value", replace(text, "QUILLORA-QZ", "QUILLORA\\u002dQZ")},
      {"escape in a key", replace(text, "\"nonce\"", "\"n\\u006fnce\"")},
      {"envelope as an array", "[" + header_array + ",\"q83vASNFZ4mrze8BI0VniQ==\"]"},
      {"header as an array", "{\"header\":" + header_array + ",\"ciphertext\":\"q83vASNFZ4mrze8BI0VniQ==\"}"},
  };
  for (const auto& [name, input] : cases) {
    const auto read = parse_transfer_envelope(bytes(input));
    // Fatal, because the next line dereferences the result. The error is only asked for when the
    // check has failed.
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error().message;
    EXPECT_EQ(*read, sample()) << name;
  }
}

// A long plain ciphertext is answered as a view into the file; an escaped one goes through the JSON
// reader; both read as the same text, and so does everything around them.
TEST(TransferEnvelopeTest, ReadsALongCiphertextInPlace) {
  const std::string ciphertext = long_base64(50'000);
  const std::string text = serialize_transfer_envelope(sample(ciphertext));
  // Kept in a named variable because the ciphertext read below is a view into these bytes; a
  // temporary would leave it dangling.
  const auto file = bytes(text);
  const auto read = read_transfer_envelope(file);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->header, sample().header);
  ASSERT_TRUE(std::holds_alternative<std::string_view>(read->ciphertext));
  const std::string_view view = read->ciphertext_text();
  // Compared inside EXPECT_TRUE so that a failure does not print 50,000 characters.
  EXPECT_TRUE(view == ciphertext);
  // Equal text could also come from a copy, so the address is checked too: the view must start at
  // the ciphertext's own offset in the file.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(view.data()), file.data() + text.find(ciphertext));

  const std::string escaped = replace(text, "ABCD", "\\u0041BCD");
  // The bytes may be a temporary here because the unescaped ciphertext is a string that the result
  // owns.
  const auto unescaped = read_transfer_envelope(bytes(escaped));
  ASSERT_TRUE(unescaped.has_value());
  EXPECT_TRUE(std::holds_alternative<std::string>(unescaped->ciphertext));
  EXPECT_TRUE(unescaped->ciphertext_text() == ciphertext);

  // Long strings elsewhere change nothing either: skipped with their member, or read as themselves.
  const std::string padding = long_base64(9'000);
  const auto padded =
      parse_transfer_envelope(bytes(replace(replace(text, "\"magic\"", "\"note\": \"" + padding + "\", \"magic\""),
                                            "\"QUILLORA-QZ\"", "\"" + padding + "\"")));
  ASSERT_TRUE(padded.has_value()) << padded.error().message;
  // The magic is returned as found: a 9,000-character text in its place is still read, so
  // comparing it with the expected value is left to the caller.
  EXPECT_TRUE(padded->header.magic == padding);
  EXPECT_TRUE(padded->ciphertext == ciphertext);
}

TEST(TransferEnvelopeTest, RefusesMalformedFiles) {
  const std::string text(kSampleText);
  // Ends with the last ciphertext character, the closing quote, a line feed and the brace. Cutting
  // four characters, as one case below does, therefore leaves the string open.
  const std::string long_text = serialize_transfer_envelope(sample(long_base64(8'000)));
  // The brackets balance and the skipped member is otherwise plain JSON, so the 200 levels are
  // what this case is about.
  std::string deep = "{\"header\":" + std::string(kSampleAad) + ",\"x\":" + std::string(200, '[') +
                     std::string(200, ']') + ",\"ciphertext\":\"\"}";
  // Numbers are tried one past their width: 65536 for 16 bits and 4294967296 for 32 bits. 1.0 is
  // refused although its value is whole. Edits that drop a member also keep the commas valid, so
  // the missing member is what gets tested and not broken JSON. Skipped values and text after a
  // long ciphertext are still checked.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"white space only", " \n"},
      {"byte-order mark", "\xEF\xBB\xBF" + text},
      {"second value", text + "{}"},
      {"second value after a long ciphertext", long_text + "\"x\""},
      {"missing nonce", replace(text, "    \"nonce\": \"EBESExQVFhcYGRob\"", "    \"x\": 0")},
      {"missing salt", replace(text, ",\n      \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\"", "")},
      {"missing ciphertext", "{\"header\":" + std::string(kSampleAad) + "}"},
      {"repeated salt", replace(text, "\"iterations\"", "\"salt\": \"AAECAwQFBgcICQoLDA0ODw==\", \"iterations\"")},
      {"repeated ciphertext", replace(long_text, "\"header\"", "\"ciphertext\": \"AAAA\", \"header\"")},
      {"cipher as the vault file's object", replace(text, "\"aes-256-gcm\"", "{\"algorithm\": \"aes-256-gcm\"}")},
      {"formatVersion 65536", replace(text, "\"formatVersion\": 2", "\"formatVersion\": 65536")},
      {"memoryCostKib 2^32", replace(text, "65536", "4294967296")},
      {"negative iterations", replace(text, "\"iterations\": 3", "\"iterations\": -3")},
      {"fractional parallelism", replace(text, "\"parallelism\": 1", "\"parallelism\": 1.0")},
      {"null nonce", replace(text, "\"EBESExQVFhcYGRob\"", "null")},
      {"ciphertext a number", replace(text, "\"q83vASNFZ4mrze8BI0VniQ==\"", "12")},
      {"envelope of one element", "[" + std::string(kSampleAad) + "]"},
      {"kdf of four elements", replace(std::string(kSampleAad),
                                       "{\"algorithm\":\"argon2id\",\"memoryCostKib\":65536,"
                                       "\"iterations\":3,\"parallelism\":1,\"salt\":"
                                       "\"AAECAwQFBgcICQoLDA0ODw==\"}",
                                       "[\"argon2id\",65536,3,1]")},
      {"invalid UTF-8 in a value", replace(text, "QUILLORA-QZ", "QUILL\xC3(RA")},
      {"invalid UTF-8 in a long skipped value",
       replace(text, "\"magic\"", "\"note\": \"" + long_base64(5'000) + "\xFF\", \"magic\"")},
      {"control character in a long ciphertext", replace(long_text, "ABCD", "AB\tD")},
      {"unterminated long ciphertext", long_text.substr(0, long_text.size() - 4)},
      {"nested deeper than the cap", deep},
  };
  for (const auto& [name, input] : cases) {
    // Only the refusal is checked, not its reason, so a new case should break a single rule or it
    // may pass for the wrong one.
    EXPECT_FALSE(read_transfer_envelope(bytes(input)).has_value()) << name;
  }
}

}  // namespace
}  // namespace quillora
