/*
 * Checks that a vault envelope, a header with a Base64 ciphertext, is written as one exact text
 * and read back from many. sample() and kSampleText are two forms of the same value, so a change
 * to one needs the same change in the other. The reading tests edit the text with replace(), turn
 * it into bytes and pass it to parse_vault_envelope, or to read_vault_envelope where it matters
 * that the ciphertext stays in the caller's buffer.
 */
#include "domain/vault_envelope.hpp"

#include <gtest/gtest.h>

#include "support/base64.hpp"

#include <string>
#include <vector>

namespace quillora {
namespace {

// The braces pick the range constructor: the iterators do not convert to std::uint8_t, so they
// cannot form an initializer list.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

VaultEnvelope sample() {
  VaultEnvelope e;
  e.header.magic = "QUILLORA";
  e.header.format_version = 1;
  e.header.vault_id = "0b8f3a52-7c1d-4e2a-9f60-1d2c3b4a5e6f";
  e.header.kdf = {"argon2id", 65536, 3, 1};
  e.header.cipher = {"aes-256-gcm"};
  e.header.salt = "AAECAwQFBgcICQoLDA0ODw==";
  e.header.nonce = "EBESExQVFhcYGRob";
  e.header.key_verifier = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=";
  e.ciphertext = "q83vASNFZ4mrze8BI0VniQ==";
  return e;
}

// Tests below search this text for pieces that include its spaces and line feeds, so a change of
// indentation here breaks their search strings as well.
constexpr std::string_view kSampleText =
    "{\n"
    "  \"header\": {\n"
    "    \"magic\": \"QUILLORA\",\n"
    "    \"formatVersion\": 1,\n"
    "    \"vaultId\": \"0b8f3a52-7c1d-4e2a-9f60-1d2c3b4a5e6f\",\n"
    "    \"kdf\": {\n"
    "      \"algorithm\": \"argon2id\",\n"
    "      \"memoryCostKib\": 65536,\n"
    "      \"iterations\": 3,\n"
    "      \"parallelism\": 1\n"
    "    },\n"
    "    \"cipher\": {\n"
    "      \"algorithm\": \"aes-256-gcm\"\n"
    "    },\n"
    "    \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\",\n"
    "    \"nonce\": \"EBESExQVFhcYGRob\",\n"
    "    \"keyVerifier\": \"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=\"\n"
    "  },\n"
    "  \"ciphertext\": \"q83vASNFZ4mrze8BI0VniQ==\"\n"
    "}";

TEST(VaultEnvelopeTest, WritesTheTwentyLineLayoutWithoutFinalLineFeed) {
  EXPECT_EQ(serialize_vault_envelope(sample()), kSampleText);
}

TEST(VaultEnvelopeTest, TheFileWrittenFromTheSealedBytesIsTheEnvelopeText) {
  // "q83vASNFZ4mrze8BI0VniQ==" is the Base64 of these 16 bytes.
  const std::vector<std::uint8_t> sealed = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                                            0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};
  // The file writer takes the raw sealed bytes, the envelope writer their Base64 text; both must
  // end in the same bytes.
  EXPECT_EQ(serialize_vault_file(sample().header, sealed), bytes(kSampleText));

  VaultEnvelope e = sample();
  std::vector<std::uint8_t> longer;
  // Lengths 0 to 39 cover an empty ciphertext and each Base64 ending: 1 byte ends in two '=', 2
  // bytes in one, 3 bytes in none. The byte is pushed after the comparison, so `longer` holds
  // exactly `length` bytes when it is checked.
  for (std::size_t length = 0; length < 40; ++length) {
    e.ciphertext = base64_encode(longer);
    EXPECT_EQ(serialize_vault_file(e.header, longer), bytes(serialize_vault_envelope(e))) << length;
    // The cast wraps modulo 256, so length 4 gives 284 - 256 = 28.
    longer.push_back(static_cast<std::uint8_t>(length * 71));
  }
}

TEST(VaultEnvelopeTest, ReadingLeavesALongCiphertextInTheFile) {
  VaultEnvelope e = sample();
  // 3000 divides by 3, so the text is 4000 characters without padding: "Wlpa" a thousand times,
  // which the search for the escape below relies on.
  e.ciphertext = base64_encode(std::vector<std::uint8_t>(3000, 0x5A));
  // Must outlive `reading`, whose ciphertext text points into this buffer.
  const std::vector<std::uint8_t> file = bytes(serialize_vault_envelope(e));
  auto reading = read_vault_envelope(file);
  ASSERT_TRUE(reading) << reading.error().message;
  EXPECT_EQ(reading->header, e.header);
  EXPECT_EQ(reading->ciphertext_text(), e.ciphertext);
  // Equal contents would also pass for a copy; only the address shows that the text was left where
  // it lies in the file.
  const auto* in_file = reinterpret_cast<const std::uint8_t*>(reading->ciphertext_text().data());
  EXPECT_TRUE(in_file > file.data() && in_file < file.data() + file.size());
  EXPECT_EQ(parse_vault_envelope(file), e);

  // Written with an escape, the same text is read unescaped; short texts are read as always.
  std::string escaped = serialize_vault_envelope(e);
  escaped.replace(escaped.find("\"WlpaWlpa"), 2, "\"\\u0057");
  auto unescaped = read_vault_envelope(bytes(escaped));
  ASSERT_TRUE(unescaped) << unescaped.error().message;
  EXPECT_EQ(unescaped->ciphertext_text(), e.ciphertext);
  EXPECT_EQ(read_vault_envelope(bytes(kSampleText))->ciphertext_text(), sample().ciphertext);
}

TEST(VaultEnvelopeTest, AssociatedDataIsTheCompactHeader) {
  // Compared byte for byte, because an authenticated cipher such as AES-GCM fails to open when its
  // associated data differs at all. Member order and the absence of spaces are therefore part of
  // the format.
  EXPECT_EQ(vault_header_aad(sample().header),
            "{\"magic\":\"QUILLORA\",\"formatVersion\":1,\"vaultId\":\"0b8f3a52-7c1d-4e2a-9f60-1d2c3b4a5e6f\","
            "\"kdf\":{\"algorithm\":\"argon2id\",\"memoryCostKib\":65536,\"iterations\":3,\"parallelism\":1},"
            "\"cipher\":{\"algorithm\":\"aes-256-gcm\"},\"salt\":\"AAECAwQFBgcICQoLDA0ODw==\","
            "\"nonce\":\"EBESExQVFhcYGRob\",\"keyVerifier\":\"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=\"}");
}

// Changes the first occurrence only, so a pattern must be long enough to hit the right one:
// "algorithm" alone would find the kdf's, not the cipher's. A pattern that is not found fails the
// test instead of quietly leaving a case unedited.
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

// Layout, key order, escapes and undeclared members change nothing that is read, hence nothing of
// the associated data rebuilt from it.
TEST(VaultEnvelopeTest, ReadsEveryLayoutOfTheSameValues) {
  const std::string text(kSampleText);
  // Values by position, in the order in which the associated data lists the members; kdf and
  // cipher are nested arrays.
  const std::string header_array =
      "[\"QUILLORA\",1,\"0b8f3a52-7c1d-4e2a-9f60-1d2c3b4a5e6f\",[\"argon2id\",65536,3,1],[\"aes-256-gcm\"],"
      "\"AAECAwQFBgcICQoLDA0ODw==\",\"EBESExQVFhcYGRob\",\"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=\"]";
  const std::pair<const char*, std::string> cases[] = {
      {"as written", text},
      {"carriage returns", with_crlf(text)},
      {"compact", "{\"ciphertext\":\"q83vASNFZ4mrze8BI0VniQ==\",\"header\":" + vault_header_aad(sample().header) + "}"},
      {"tabs and trailing line feeds", "\t" + replace(text, "  \"header\"", "\t\"header\"") + "\n\n\r\n "},
      {"header keys reordered",
       replace(replace(text, "    \"magic\": \"QUILLORA\",\n", ""), "\"nonce\"", "\"magic\": \"QUILLORA\",\"nonce\"")},
      {"extra members skipped",
       replace(replace(text, "\"magic\"", "\"comment\": {\"deep\": [1, null, \"x\"]}, \"magic\""), "\"algorithm\": \"aes",
               "\"mode\": 7, \"algorithm\": \"aes")},
      {"escape in a value", replace(text, "QUILLORA", "QUILL\\u004fRA")},
      {"escape in a key", replace(text, "\"salt\"", "\"s\\u0061lt\"")},
      {"envelope as an array", "[" + header_array + ",\"q83vASNFZ4mrze8BI0VniQ==\"]"},
      {"header as an array",
       "{\"header\":" + header_array + ",\"ciphertext\":\"q83vASNFZ4mrze8BI0VniQ==\"}"},
  };
  for (const auto& [name, input] : cases) {
    const auto read = parse_vault_envelope(bytes(input));
    // ASSERT stops before `*read` is dereferenced on a failed read, and the streamed error() is
    // evaluated only on failure.
    ASSERT_TRUE(read.has_value()) << name << ": " << read.error().message;
    EXPECT_EQ(*read, sample()) << name;
  }
}

TEST(VaultEnvelopeTest, RefusesMalformedFiles) {
  const std::string text(kSampleText);
  // Members are removed together with a comma, so the JSON stays well formed and the missing
  // member is what gets refused. 70000 exceeds the 16-bit maximum 65535, and 4294967296 is one
  // past the 32-bit maximum. 3.0 and 1e0 equal whole numbers but are refused for their notation.
  // The byte C3 opens a two-byte UTF-8 sequence that '(' cannot continue.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"white space only", " \n"},
      {"byte-order mark", "\xEF\xBB\xBF" + text},
      {"second value", text + "{}"},
      {"trailing text", text + "x"},
      {"missing nonce", replace(text, "    \"nonce\": \"EBESExQVFhcYGRob\",\n", "")},
      {"missing kdf parallelism", replace(text, ",\n      \"parallelism\": 1", "")},
      {"missing ciphertext", "{\"header\":" + vault_header_aad(sample().header) + "}"},
      {"repeated salt", replace(text, "\"nonce\"", "\"salt\": \"AAECAwQFBgcICQoLDA0ODw==\", \"nonce\"")},
      {"repeated header", replace(text, "\"ciphertext\"", "\"header\": {}, \"ciphertext\"")},
      {"formatVersion 70000", replace(text, "\"formatVersion\": 1", "\"formatVersion\": 70000")},
      {"memoryCostKib 2^32", replace(text, "65536", "4294967296")},
      {"negative iterations", replace(text, "\"iterations\": 3", "\"iterations\": -3")},
      {"fractional iterations", replace(text, "\"iterations\": 3", "\"iterations\": 3.0")},
      {"exponent", replace(text, "\"formatVersion\": 1", "\"formatVersion\": 1e0")},
      {"number as string", replace(text, "\"formatVersion\": 1", "\"formatVersion\": \"1\"")},
      {"string as number", replace(text, "\"EBESExQVFhcYGRob\"", "12")},
      {"null salt", replace(text, "\"AAECAwQFBgcICQoLDA0ODw==\"", "null")},
      {"header a string", "{\"header\":\"x\",\"ciphertext\":\"q83vASNFZ4mrze8BI0VniQ==\"}"},
      {"envelope of one element", "[" + vault_header_aad(sample().header) + "]"},
      {"envelope of three elements", "[" + vault_header_aad(sample().header) + ",\"q83v\",\"\"]"},
      {"kdf of three elements", replace(vault_header_aad(sample().header), "{\"algorithm\":\"argon2id\",\"memoryCostKib\":65536,\"iterations\":3,\"parallelism\":1}", "[\"argon2id\",65536,3]")},
      {"invalid UTF-8 in a value", replace(text, "QUILLORA", "QUILL\xC3(RA")},
      {"comment", "/* vault */" + text},
      {"lone surrogate escape", replace(text, "QUILLORA", "\\ud800")},
  };
  for (const auto& [name, input] : cases) {
    EXPECT_FALSE(parse_vault_envelope(bytes(input)).has_value()) << name;
  }
}

// The cipher, not the reader, judges the values: these files read.
TEST(VaultEnvelopeTest, ReadsValuesItDoesNotJudge) {
  const std::string text(kSampleText);
  // The salt without its '=' padding and an empty ciphertext both read, so a successful read
  // proves neither valid Base64 nor a supported version or algorithm.
  const std::pair<std::string_view, std::string_view> changes[] = {
      {"\"formatVersion\": 1", "\"formatVersion\": 2"},
      {"\"magic\": \"QUILLORA\"", "\"magic\": \"quillora-vault\""},
      {"\"argon2id\"", "\"Argon2id\""},
      {"\"iterations\": 3", "\"iterations\": 0"},
      {"AAECAwQFBgcICQoLDA0ODw==", "AAECAwQFBgcICQoLDA0ODw"},
      {"\"ciphertext\": \"q83vASNFZ4mrze8BI0VniQ==\"", "\"ciphertext\": \"\""},
  };
  for (const auto& [from, to] : changes) {
    const auto read = parse_vault_envelope(bytes(replace(text, from, to)));
    EXPECT_TRUE(read.has_value()) << to;
  }
}

}  // namespace
}  // namespace quillora
