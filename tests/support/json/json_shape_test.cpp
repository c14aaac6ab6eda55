// Reading with a shape (ParseOptions::shape): the tree keeps only what the shape's records can use,
// and a text is refused exactly when reading it whole and then its records would refuse it.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "address_sanitizer.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_source.hpp"

namespace quillora::json {
namespace {

constexpr std::string_view kInnerKeys[] = {"x", "y"};
constexpr std::string_view kOuterKeys[] = {"a", "b", "c"};

// The same two records under one policy: {"a": scalar, "b": {"x": scalar, "y": scalar}, "c": scalar}.
struct ShapedRecords {
  explicit ShapedRecords(RecordPolicy policy) : policy(policy) {
    inner = RecordShape{kInnerKeys, {}, policy};
    fields[0] = nullptr;
    fields[1] = &inner;
    fields[2] = nullptr;
    outer = RecordShape{kOuterKeys, fields, policy};
  }
  ShapedRecords(const ShapedRecords&) = delete;

  RecordPolicy policy;
  RecordShape inner;
  const RecordShape* fields[3];
  RecordShape outer;
};

// What a scalar reader can tell of a value: its description, and a string's text.
ReadResult<std::string> read_scalar(Value& value) {
  if (const SecretString* text = value.if_string()) return "\"" + std::string(text->view()) + "\"";
  return describe(value);
}

// The records' reader: every field read, "b" as a record; "c" may be absent. Gives what it read.
ReadResult<std::string> read_records(Value& root, const ShapedRecords& records) {
  QUILLORA_JSON_TRY_ASSIGN(outer, Record::open(root, kOuterKeys, records.policy));
  std::string a, x, y, c = "absent";
  QUILLORA_JSON_TRY(outer.required(0, a, read_scalar));
  Value* b = outer.get(1);
  if (b == nullptr) return std::unexpected(outer.missing(1));
  QUILLORA_JSON_TRY_ASSIGN(inner, Record::open(*b, kInnerKeys, records.policy));
  QUILLORA_JSON_TRY(inner.required(0, x, read_scalar));
  QUILLORA_JSON_TRY(inner.optional(1, y, read_scalar));
  QUILLORA_JSON_TRY(outer.optional(2, c, read_scalar));
  return a + "|" + x + "|" + y + "|" + c;
}

struct Outcome {
  bool ok = false;
  std::string text;       // what was read, or the refusal's message
  ReadErrorKind kind{};
};

Outcome read_whole(std::string_view text, const ShapedRecords& records, std::size_t depth) {
  auto tree = parse(text, ParseOptions{.max_depth = depth});
  if (!tree) return {false, tree.error().message, tree.error().kind};
  auto read = read_records(*tree, records);
  if (!read) return {false, read.error().message, read.error().kind};
  return {true, *read, {}};
}

Outcome read_shaped(std::string_view text, const ShapedRecords& records, std::size_t depth) {
  auto tree = parse(text, ParseOptions{.max_depth = depth, .shape = &records.outer});
  if (!tree) return {false, tree.error().message, tree.error().kind};
  auto read = read_records(*tree, records);
  if (!read) return {false, read.error().message, read.error().kind};
  return {true, *read, {}};
}

// Random texts that are mostly JSON of the records' shape, with every kind of token and fault.
class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  std::string text() {
    std::string out;
    if (chance(50)) {
      record(out);
    } else {
      value(out, 0, true);
    }
    if (chance(10)) mutate(out);
    if (chance(10)) out += pick({" ", "\n", " x", ",", "]", "\t\r"});
    return out;
  }

 private:
  bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random_) < percent; }
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  std::string pick(std::initializer_list<const char*> options) {
    return *(options.begin() + below(static_cast<int>(options.size())));
  }

  void space(std::string& out) {
    if (chance(15)) out += pick({" ", "\n", "\t", "\r\n  "});
  }

  void value(std::string& out, int depth, bool record) {
    space(out);
    const int kind = record && chance(75) ? (chance(80) ? 0 : 1) : below(9);
    if (depth > 7 && kind < 2) {
      scalar(out);
    } else if (kind == 0) {
      object(out, depth);
    } else if (kind == 1) {
      array(out, depth);
    } else {
      scalar(out);
    }
    space(out);
  }

  // Mostly the records as their reader wants them, with members and elements it does not read.
  void record(std::string& out) {
    const auto junk = [&] {
      if (!chance(30)) return;
      out += pick({"\"z\":", "\"zz\":", "\"\\u007a\":"});
      value(out, 1, false);
      out += ',';
    };
    const auto well_formed_scalar = [&] {
      if (chance(10)) {
        value(out, 2, false);
      } else if (chance(50)) {
        out += pick({"\"text\"", "\"\\u00e9t\\u00e9\"", "12", "-0", "1.5e3", "true", "null", "18446744073709551616"});
      } else {
        number(out);
      }
    };
    if (chance(20)) {  // the positional form
      out += '[';
      well_formed_scalar();
      out += ",[";
      well_formed_scalar();
      if (chance(50)) {
        out += ',';
        well_formed_scalar();
      }
      if (chance(10)) out += ",0";
      out += ']';
      if (chance(50)) {
        out += ',';
        well_formed_scalar();
      }
      if (chance(10)) out += ",[1,2]";
      out += ']';
      return;
    }
    out += '{';
    junk();
    out += pick({"\"a\":", "\"\\u0061\":"});
    well_formed_scalar();
    out += ',';
    junk();
    if (chance(5)) out += "\"a\":1,";
    out += "\"b\":{";
    junk();
    out += "\"x\":";
    well_formed_scalar();
    if (chance(50)) {
      out += ",\"y\":";
      well_formed_scalar();
    }
    if (chance(5)) out += ",\"x\":[]";
    out += '}';
    if (chance(50)) {
      out += ",\"c\":";
      well_formed_scalar();
    }
    if (chance(30)) {
      out += ',';
      junk();
      out += "\"zzz\":0";
    }
    out += '}';
  }

  void object(std::string& out, int depth) {
    out += '{';
    const int members = below(6);
    for (int i = 0; i < members; ++i) {
      if (i > 0) out += chance(3) ? "" : ",";
      space(out);
      out += pick({"\"a\"", "\"b\"", "\"c\"", "\"x\"", "\"y\"", "\"\\u0061\"", "\"\\u0062\"", "\"z\"", "\"\\u00e9\"",
                   "\"aa\"", "\"\\u0078\\u0079\\u007a\"", "\"\\ud83d\\ude00\""});
      space(out);
      if (!chance(3)) out += ':';
      value(out, depth + 1, chance(50));
    }
    if (!chance(3)) out += '}';
  }

  void array(std::string& out, int depth) {
    if (chance(20)) {  // compact integers, as a huge array of them is written
      out += '[';
      const int elements = below(8);
      for (int i = 0; i < elements; ++i) {
        if (i > 0) out += ',';
        out += pick({"0", "7", "-3", "12", "01", "-", "1.5", "2e3", "-0", "1234567890123456789", "9", " 4", "x", ""});
      }
      if (!chance(5)) out += ']';
      return;
    }
    out += '[';
    const int elements = below(5);
    for (int i = 0; i < elements; ++i) {
      if (i > 0) out += chance(3) ? "" : ",";
      value(out, depth + 1, chance(50));
    }
    if (!chance(3)) out += ']';
  }

  void scalar(std::string& out) {
    switch (below(4)) {
      case 0: out += pick({"true", "false", "null", "tru", "nul", "falsey"}); return;
      case 1: number(out); return;
      default: string(out); return;
    }
  }

  void digits(std::string& out, int most) {
    const int count = 1 + below(most);
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + below(10));
  }

  void number(std::string& out) {
    if (chance(20)) {
      out += pick({"-", "01", "1.", "1e", "1e+", "-.5", "0x1", ".5", "1.e5", "--1", "1E-", "+1"});
      return;
    }
    if (chance(30)) out += '-';
    if (chance(20)) {
      out += '0';
    } else {
      out += static_cast<char>('1' + below(9));
      if (chance(10)) {
        digits(out, 1200);  // longer than any copy the reader makes
      } else if (chance(30)) {
        digits(out, 25);
      }
    }
    if (chance(30)) {
      out += '.';
      if (chance(10)) out += std::string(static_cast<std::size_t>(below(1500)), '0');
      digits(out, chance(10) ? 1200 : 20);
    }
    if (chance(30)) {
      out += pick({"e", "E", "e+", "e-", "E-"});
      if (chance(10)) out += "0000000000";
      digits(out, chance(20) ? 4 : 3);
    }
  }

  void string(std::string& out) {
    out += '"';
    const int pieces = below(8);
    for (int i = 0; i < pieces; ++i) {
      switch (below(12)) {
        case 0: out += "\\n"; break;
        case 1: out += "\\u00e9"; break;
        case 2: out += "\\ud83d\\ude00"; break;
        case 3: out += pick({"\\ud83d", "\\ude00", "\\ud83dx", "\\u12", "\\x", "\\", "\\ud83d\\u0041"}); break;
        case 4: out += pick({"\xC3\xA9", "\xF0\x9F\x98\x80", "\xC3", "\xFF", "\xED\xA0\x80", "\xE2\x82"}); break;
        case 5: out += static_cast<char>(below(32)); break;
        case 6: out += std::string(static_cast<std::size_t>(below(2000)), 'q'); break;
        case 7: out += "\\\"\\\\\\/\\b\\f\\r\\t"; break;
        default: out += pick({"a", "b", "x", "word", " ", "\x7F"}); break;
      }
    }
    if (!chance(5)) out += '"';
  }

  void mutate(std::string& out) {
    if (out.empty()) return;
    const auto at = static_cast<std::size_t>(below(static_cast<int>(out.size())));
    switch (below(3)) {
      case 0: out.resize(at); break;
      case 1: out.erase(at, 1); break;
      default: out.insert(at, 1, "{}[],:\"\\x0-e."[below(14)]); break;
    }
  }

  std::mt19937 random_;
};

#if QUILLORA_ADDRESS_SANITIZER
constexpr int kTextsPerPolicy = 10'000;  // the sanitizers run slowly; fuzz/json_shape_fuzz goes on from here
#else
constexpr int kTextsPerPolicy = 40'000;
#endif

TEST(JsonShape, RefusesExactlyWhatReadingWholeRefusesAndReadsTheSameValues) {
  const RecordPolicy policies[] = {
      kStoredRecordPolicy,
      kStoredCredentialPolicy,
      {DuplicateKeys::Refuse, UnknownKeys::Refuse, PositionalForm::Accept},
      {DuplicateKeys::LaterWins, UnknownKeys::Skip, PositionalForm::Refuse},
  };
  int accepted = 0;
  int refused = 0;
  for (const RecordPolicy& policy : policies) {
    const ShapedRecords records(policy);
    TextMaker maker(static_cast<std::uint32_t>(policy.duplicate_keys) * 7 + static_cast<std::uint32_t>(policy.unknown_keys) * 3 +
                    static_cast<std::uint32_t>(policy.positional));
    for (int i = 0; i < kTextsPerPolicy; ++i) {
      const std::string text = maker.text();
      const std::size_t depth = i % 5 == 0 ? 4 : kDefaultMaxDepth;
      const Outcome whole = read_whole(text, records, depth);
      const Outcome shaped = read_shaped(text, records, depth);
      ASSERT_EQ(shaped.ok, whole.ok) << text << "\nwhole:  " << whole.text << "\nshaped: " << shaped.text;
      if (whole.ok) {
        ++accepted;
        EXPECT_EQ(shaped.text, whole.text) << text;
      } else {
        ++refused;
        // A record's too long array is refused when it closes, before any later fault of the text
        // (even one in a record around it): then the two may name different faults.
        if (shaped.kind != ReadErrorKind::InvalidLength) {
          EXPECT_EQ(shaped.text, whole.text) << text;
        }
      }
    }
  }
  std::printf("accepted %d, refused %d\n", accepted, refused);
  // Both sides of the comparison are well exercised.
  EXPECT_GT(accepted, kTextsPerPolicy / 8);
  EXPECT_GT(refused, kTextsPerPolicy / 8);
}

// A text read from a source in pieces through a small window: every token, escape, UTF-8 sequence and
// number is cut at every place by some window and piece size, and the reading must not tell: the same
// values, the same long strings set aside, the same refusal in the same words at the same offset as a
// reading of the whole text.
struct PieceOutcome {
  Outcome outcome;
  std::size_t offset = 0;
  std::vector<std::pair<std::size_t, std::string>> set_aside;
};

PieceOutcome finish(ReadResult<Value> tree, const SetAsideStrings& strings, const ShapedRecords& records) {
  PieceOutcome out;
  for (const auto& entry : strings.entries) out.set_aside.emplace_back(entry.offset, std::string(entry.content));
  if (!tree) {
    out.outcome = {false, tree.error().message, tree.error().kind};
    out.offset = tree.error().offset;
    return out;
  }
  auto read = read_records(*tree, records);
  out.outcome = read ? Outcome{true, *read, {}} : Outcome{false, read.error().message, read.error().kind};
  if (!read) out.offset = read.error().offset;
  return out;
}

TEST(JsonShape, ATextReadInPiecesReadsAsTheWholeText) {
  const RecordPolicy policies[] = {kStoredRecordPolicy, kStoredCredentialPolicy,
                                   {DuplicateKeys::Refuse, UnknownKeys::Refuse, PositionalForm::Accept}};
  struct Reading {
    std::size_t window;
    std::size_t piece;
  };
  const Reading readings[] = {{16, 1}, {17, 3}, {23, 1000}, {64, 7}, {kDefaultWindowBytes, 5}};
  // Texts whose tokens are longer than the small windows, beside the random ones.
  const std::string long_tokens[] = {
      R"({"a":")" + std::string(100, 'z') + R"(","b":{"x":1},"c":")" + std::string(40, 'q') + "\"}",
      R"({"a":"\u00e9\ud83d\ude00 \\ \" )" + std::string(50, 'k') + R"(\n","b":{"x":"é😀)" + std::string(30, 'w') + "\"}}",
      R"({"unknown":")" + std::string(60, 'u') + R"(\t","b":{"x":)" + std::string(70, '7') + ".5e-3},\"a\":-" +
          std::string(400, '9') + "}",
      R"({"a":1,"b":{"x":2},"n":)" + std::string(300, '1') + ".0e400}",
      R"({"a":")" + std::string(40, 'z') + "\x01\"}",
      R"({"a":")" + std::string(40, 'z') + R"(\ud800x"})",
      R"({"a":")" + std::string(40, 'z') + "\xC3",
      R"({"a":")" + std::string(40, 'z') + R"(","b":{"x":1}}   )" + "\n\n   " + std::string(40, ' ') + "x",
      "\n\n  " + std::string(50, ' ') + R"({"a":nul})",
      R"({"a":)" + std::string(50, '1') + "e}",
      R"({"b":{"x":1,")" + std::string(90, 'y') + R"(":2},"a":"\u00)" + std::string(30, 'e') + "\"}",
  };
  for (const RecordPolicy& policy : policies) {
    const ShapedRecords records(policy);
    TextMaker maker(static_cast<std::uint32_t>(policy.duplicate_keys) * 5 + static_cast<std::uint32_t>(policy.unknown_keys));
    std::vector<std::string> texts(std::begin(long_tokens), std::end(long_tokens));
    for (int i = 0; i < kTextsPerPolicy / 20; ++i) texts.push_back(maker.text());
    for (const std::string& text : texts) {
      SetAsideStrings whole_strings{8, {}, {}};
      const PieceOutcome whole =
          finish(parse(text, whole_strings, ParseOptions{.shape = &records.outer}), whole_strings, records);
      for (const Reading& reading : readings) {
        BytesSource source(std::vector<std::uint8_t>(text.begin(), text.end()), reading.piece);
        SetAsideStrings strings{8, {}, {}};
        const PieceOutcome pieces =
            finish(parse(source, strings, ParseOptions{.shape = &records.outer}, reading.window), strings, records);
        ASSERT_EQ(pieces.outcome.ok, whole.outcome.ok) << text << "\nwindow " << reading.window << ": " << pieces.outcome.text;
        EXPECT_EQ(pieces.outcome.text, whole.outcome.text) << text << "\nwindow " << reading.window;
        EXPECT_EQ(pieces.offset, whole.offset) << text << "\nwindow " << reading.window;
        // A refused text may differ in a long string where a record stands, kept by neither.
        if (whole.outcome.ok) {
          EXPECT_EQ(pieces.set_aside, whole.set_aside) << text << "\nwindow " << reading.window;
        }
      }
    }
  }
}

// A source that fails refuses the text, even when what came of it reads as a whole record.
TEST(JsonShape, ASourceThatFailsRefusesTheText) {
  class Failing final : public ByteSource {
   public:
    std::optional<std::size_t> read(std::span<char> buffer) noexcept override {
      if (given_) return std::nullopt;
      const std::string_view text = R"({"a":1,"b":{"x":2}})";
      std::copy(text.begin(), text.end(), buffer.begin());
      given_ = true;
      return text.size();
    }

   private:
    bool given_ = false;
  } source;
  const ShapedRecords records(kStoredRecordPolicy);
  SetAsideStrings strings;
  const auto tree = parse(source, strings, ParseOptions{.shape = &records.outer}, 64);
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().message, "the text could not be read at line 1 column 20");
}

TEST(JsonShape, KeepsOnlyWhatTheRecordsCanUse) {
  const ShapedRecords records(kStoredRecordPolicy);
  const std::string text =
      R"({"z":[1,2,{"q":[3]}],"a":"kept","b":{"x":[4,5],"w":{"deep":[true]},"y":-1.5},"c":{"k":"v"},"zz":"\u0041"})";
  auto tree = parse(text, ParseOptions{.shape = &records.outer});
  ASSERT_TRUE(tree) << tree.error().message;
  const Object& outer = *tree->if_object();
  ASSERT_EQ(outer.size(), 3u);  // "z" and "zz" are not held
  EXPECT_EQ(outer[0].key, "a");
  EXPECT_EQ(outer[0].value.if_string()->view(), "kept");
  const Object& inner = *outer[1].value.if_object();
  ASSERT_EQ(inner.size(), 2u);  // "w" is not held
  EXPECT_EQ(inner[0].value.if_array()->size(), 0u);  // a scalar field's container keeps its kind alone
  EXPECT_EQ(inner[0].value.offset(), text.find("[4,5]"));
  EXPECT_EQ(*inner[1].value.if_float(), -1.5);
  EXPECT_EQ(outer[2].value.if_object()->size(), 0u);
  EXPECT_EQ(outer[2].value.offset(), text.find("{\"k\""));
}

TEST(JsonShape, ARecordsTooLongArrayIsRefusedInRecordOpensWords) {
  const ShapedRecords records(kStoredRecordPolicy);
  const auto tree = parse(R"(["a",["x","y",0,[1,2]],"c"])", ParseOptions{.shape = &records.outer});
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind, ReadErrorKind::InvalidLength);
  EXPECT_EQ(tree.error().message, "invalid length 4, expected 2 elements");
  EXPECT_EQ(tree.error().offset, 5u);

  // Every element is counted, whatever it holds and however it is written.
  const std::string text = R"({"a":1,"b":["x","y",0,[1,[2]],{"k":[3,"]"]},"s\n",0,1,2,-3,4.5e1 , true,[]]})";
  const auto long_one = parse(text, ParseOptions{.shape = &records.outer});
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().message, "invalid length 13, expected 2 elements");
  EXPECT_EQ(long_one.error().offset, text.find('['));
  auto whole = parse(text);
  ASSERT_TRUE(whole);
  EXPECT_EQ(read_records(*whole, records).error().message, long_one.error().message);
}

TEST(JsonShape, LongNumbersReadAsTheWholeTextReads) {
  // Numbers longer than the reader's copy are read from their first 800 significant digits and a last
  // digit 1 standing for any later one that is not zero: just above a boundary between two doubles
  // stays above it.
  const std::string midpoint = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
  const std::string zeros(2000, '0');
  const ShapedRecords records(kStoredRecordPolicy);
  for (const std::string& number :
       {midpoint + zeros + "1", midpoint + zeros, "-" + midpoint + zeros + "1", "0." + zeros + "1e2001",
        "1" + zeros + "e-2001", "0.0" + zeros + "e999999999999999999999", "1" + zeros + ".5e-1700",
        "17976931348623158" + zeros + "e-2000" /* the first number too large for a double */,
        "17976931348623157" + zeros + "e-2000"}) {
    const std::string text = R"({"a":)" + number + R"(,"b":{"x":0}})";
    const Outcome whole = read_whole(text, records, kDefaultMaxDepth);
    const Outcome shaped = read_shaped(text, records, kDefaultMaxDepth);
    EXPECT_EQ(shaped.ok, whole.ok) << number.substr(0, 60);
    EXPECT_EQ(shaped.text, whole.text) << number.substr(0, 60);
  }
  EXPECT_EQ(read_shaped(R"({"a":)" + midpoint + zeros + R"(1,"b":{"x":0}})", records, kDefaultMaxDepth).text,
            "floating point `1.0000000000000002`|integer `0`||absent");
}

TEST(JsonShape, TokensOfAnyLengthAreCheckedAsAlways) {
  // Numbers and strings that are not kept are read without a copy; their checks still refuse.
  const ShapedRecords records(kStoredRecordPolicy);
  const std::string long_digits(3'000'000, '7');
  const std::string escaped = std::string(1'000'000, 'a') + "\\n\\u00e9";
  const struct {
    std::string text;
    bool ok;
    std::string message;
  } cases[] = {
      {R"({"a":1,"b":{"x":2},"z":)" + long_digits + "}", false, "number out of range at line 1 column 24"},
      {R"({"a":1,"b":{"x":2},"z":0.)" + long_digits + "e-2}", true, ""},
      {R"({"a":1,"b":{"x":2},"z":")" + escaped + R"("})", true, ""},
      {R"({"a":1,"b":{"x":2},"z":")" + escaped + "\x01\"}", false,
       "invalid string: control character U+0001 (SOH) must be escaped to \\u0001 at line 1 column " +
           std::to_string(23 + 1 + escaped.size() + 1)},
      {R"({"a":1,"b":{"x":2},")" + escaped + R"(":0})", true, ""},
      {R"({"a":)" + long_digits + R"(.5,"b":{"x":2}})", false, "number out of range at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto tree = parse(c.text, ParseOptions{.shape = &records.outer});
    EXPECT_EQ(tree.has_value(), c.ok) << c.text.substr(0, 40);
    if (!tree) {
      EXPECT_EQ(tree.error().message, c.message);
    }
    const Outcome whole = read_whole(c.text, records, kDefaultMaxDepth);
    const Outcome shaped = read_shaped(c.text, records, kDefaultMaxDepth);
    EXPECT_EQ(shaped.ok, whole.ok);
    EXPECT_EQ(shaped.text, whole.text);
  }
}

}  // namespace
}  // namespace quillora::json
