/*
 * Reads one sample record by two routes, through a parsed tree and straight from the text, and
 * requires equal values or equal errors for each listed text under three policies. Both routes
 * take the same key tables and policy, so a key's position in its table ties a field of one to the
 * same field of the other. A further direct reading that only checks string contents must accept
 * and refuse alike. The last test steps a reader through an array by hand, to show that a refused
 * value is consumed whole and leaves the reader at the next one.
 */
#include "support/json/json_text_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"

namespace quillora::json {
namespace {

// A record with every kind of field a payload has: a required text, an optional integer, a nullable
// text, an optional record of its own and an optional list of records.
struct NestedInner {
  bool flag = false;
  friend bool operator==(const NestedInner&, const NestedInner&) = default;
};
struct NestedSample {
  SecretString name;
  // No text below gives 7 as the count, so a 7 in the result means the key was absent and not that
  // a zero was read.
  std::uint16_t count = 7;
  std::optional<SecretString> note;
  NestedInner inner;
  std::vector<NestedInner> list;
  friend bool operator==(const NestedSample&, const NestedSample&) = default;
};

// The order is the field index in both readers and the place in the positional form:
// ["a",3,"n",[true],[]] gives name "a", count 3, note "n", inner.flag true and an empty list. A
// reordering must be carried into from_tree and the switch in from_text.
constexpr std::string_view kNestedKeys[] = {"name", "count", "note", "inner", "list"};
constexpr std::string_view kNestedInnerKeys[] = {"flag"};

// The tree reading, as the program's other records are read.
ReadResult<NestedInner> inner_from_tree(Value& value, const RecordPolicy& policy) {
  QUILLORA_JSON_TRY_ASSIGN(record, Record::open(value, kNestedInnerKeys, policy));
  NestedInner inner;
  QUILLORA_JSON_TRY(record.required(0, inner.flag, read_bool));
  return inner;
}

ReadResult<NestedSample> from_tree(std::string_view text, const RecordPolicy& policy) {
  auto value = parse(text);
  // A fault anywhere in the text returns here, before a record is opened, so it outranks a refused
  // value that stands earlier in the text.
  if (!value) return std::unexpected(value.error());
  QUILLORA_JSON_TRY_ASSIGN(record, Record::open(*value, kNestedKeys, policy));
  const auto inner = [&](Value& v) { return inner_from_tree(v, policy); };
  NestedSample sample;
  // Fields are read in key order, so with {"name":1,"count":-1} the refusal of the name is the one
  // reported.
  QUILLORA_JSON_TRY(record.required(0, sample.name, read_string));
  QUILLORA_JSON_TRY(record.optional(1, sample.count, read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.optional(2, sample.note, nullable(read_string)));
  QUILLORA_JSON_TRY(record.optional(3, sample.inner, inner));
  QUILLORA_JSON_TRY(record.optional(4, sample.list, array_of(inner)));
  return sample;
}

// The same record read straight from the text.
ReadStatus inner_from_text(TextReader& in, NestedInner& inner, const RecordPolicy& policy) {
  RecordReading record(kNestedInnerKeys, policy);
  QUILLORA_JSON_TRY(record.read(in, [&](std::size_t) { return store(inner.flag, bool_value(in)); }));
  // Bit 0 stands for key 0, the field that the tree reading takes with required().
  return record.check(0b1);
}

ReadResult<NestedSample> from_text(std::string_view text, const RecordPolicy& policy,
                                   StringTexts string_texts = StringTexts::Kept) {
  TextReader in(text, kDefaultMaxDepth, 0, string_texts);
  NestedSample sample;
  RecordReading record(kNestedKeys, policy);
  QUILLORA_JSON_TRY(in.read_document([&]() -> ReadStatus {
    QUILLORA_JSON_TRY(record.read(in, [&](std::size_t index) -> ReadStatus {
      switch (index) {
        case 0: return store(sample.name, string_value(in));
        case 1: return store(sample.count, integer_value<std::uint16_t>(in));
        case 2:
          // A true answer has already consumed the null, so nothing more may be read; otherwise
          // the value is still there for string_value. The reset drops a text stored by an earlier
          // "note" where repeated keys are allowed.
          if (in.null()) {
            sample.note.reset();
            return {};
          }
          return store(sample.note, string_value(in));
        // A repeated "inner" starts again from the defaults, as the tree reading builds a fresh
        // NestedInner.
        case 3: sample.inner = {}; return inner_from_text(in, sample.inner, policy);
        default:
          // Without the clear, a repeated "list" would add its elements to those of the earlier
          // one.
          sample.list.clear();
          return read_array(in, [&] { return inner_from_text(in, sample.list.emplace_back(), policy); });
      }
    }));
    return record.check(0b1);
  }));
  return sample;
}

TEST(JsonTextReader, ReadsAndRefusesExactlyAsTheTreeAndItsRecords) {
  // The object around them adds a level: 127 arrays make 128 levels and stand among the accepted
  // texts, 128 make 129 and stand among the faults.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + std::string(128, ']');
  const std::string texts[] = {
      // accepted
      R"({"name":"a"})",
      R"( {"count":3,"name":"a\u00e9\n","note":null,"inner":{"flag":true},"list":[{"flag":false},[true]]} )",
      R"(["a",3,"n",[true],[]])",
      R"(["a"])",
      R"({"name":"a","x":{"y":[1,2.5,-0,"z",null]},"x":1})",
      R"({"name":"a","d":)" + deep + "}",
      R"({"name":"a","big":1e308,"neg":-9223372036854775809})",
      // refused for a value
      R"({})",
      R"([])",
      R"({"name":null})",
      R"({"name":1,"count":-1})",
      R"({"count":65536,"name":"a"})",
      R"({"count":3.0,"name":"a"})",
      R"({"name":"a","note":5})",
      R"({"name":"a","inner":{}})",
      R"({"name":"a","inner":"x"})",
      R"({"name":"a","list":[{"flag":true},{"flag":1},{"flag":"x"}]})",
      R"({"name":"a","list":{}})",
      R"(["a",1,null,[true],[],0])",
      R"("a")",
      // repeated keys: refused under one policy, the later value under the other
      R"({"name":"a","name":"b"})",
      R"({"name":1,"name":"b"})",
      R"({"name":"b","name":1})",
      R"({"name":"a","inner":{"flag":1,"flag":true}})",
      R"({"name":"a","list":[{"flag":true}],"list":5})",
      // faults of the text, which come before any refusal of a value
      R"({"name":1,"x":tru})",
      R"({"name":1} x)",
      R"({"name":1,})",
      R"({"name" 1})",
      R"({"name":"a","x":1e999})",
      R"({"name":"a","d":)" + too_deep + "}",
      "\xEF\xBB\xBF{\"name\":\"a\"}",
      R"({"name":"a")",
      R"({"name":"a",1:2})",
      R"(["a",1)",
      "",
  };
  constexpr RecordPolicy kLaterWins{DuplicateKeys::LaterWins, UnknownKeys::Skip, PositionalForm::Accept};
  constexpr RecordPolicy kStrict{DuplicateKeys::Refuse, UnknownKeys::Refuse, PositionalForm::Refuse};
  // The groups above don't hold under every policy: kStrict refuses ["a"] for its form and "x" as
  // an unknown key. Only agreement between the readings is asserted, never a fixed outcome.
  for (const RecordPolicy& policy : {kStoredRecordPolicy, kLaterWins, kStrict}) {
    for (const std::string& text : texts) {
      const auto tree = from_tree(text, policy);
      const auto direct = from_text(text, policy);
      ASSERT_EQ(direct.has_value(), tree.has_value()) << text << (tree ? "" : ": " + tree.error().message);
      if (tree) {
        EXPECT_EQ(*direct, *tree) << text;
      } else {
        EXPECT_EQ(direct.error(), tree.error()) << text;
      }
      // Keeping no texts, the reading judges alike and reads every text as empty.
      const auto checked = from_text(text, policy, StringTexts::CheckedOnly);
      ASSERT_EQ(checked.has_value(), tree.has_value()) << text;
      if (tree) {
        NestedSample without_texts = *tree;
        without_texts.name = SecretString();
        // Only a note that is present becomes empty; a null or absent one stays without a value,
        // so the checking read must still tell the two apart.
        if (without_texts.note) without_texts.note = SecretString();
        EXPECT_EQ(*checked, without_texts) << text;
      } else {
        EXPECT_EQ(checked.error(), tree.error()) << text;
      }
    }
  }
}

TEST(JsonTextReader, EveryReadConsumesExactlyOneValueWhateverItAnswers) {
  TextReader in(R"([{"a":[1,{"b":2}]},"s",3,true,null,[[]],{}])");
  ASSERT_TRUE(in.enter());
  std::vector<std::string> refusals;
  const auto refused = [&](auto read) {
    // A failed ASSERT leaves only this lambda, not the test around it.
    auto answer = read();
    ASSERT_FALSE(answer);
    refusals.push_back(answer.error().message);
  };
  ASSERT_TRUE(*in.next_element());
  refused([&] { return in.string(); });
  // This finds "s" only if the refused string() went past the whole map, nested containers
  // included.
  ASSERT_TRUE(*in.next_element());
  refused([&] { return in.boolean(); });
  ASSERT_TRUE(*in.next_element());
  refused([&] { return in.boolean(); });
  ASSERT_TRUE(*in.next_element());
  refused([&] { return in.integer("an integer"); });
  ASSERT_TRUE(*in.next_element());
  EXPECT_TRUE(in.null());
  ASSERT_TRUE(*in.next_element());
  bool flag = false;
  // The outer array is entered and its element [] is what gets refused; both closing brackets must
  // still be consumed for {} to come next.
  refused([&] { return read_array(in, [&] { return store(flag, bool_value(in)); }); });
  ASSERT_TRUE(*in.next_element());
  EXPECT_TRUE(in.skip());
  EXPECT_FALSE(*in.next_element());
  // Refused values are not faults of the text, so five refusals leave none here.
  EXPECT_FALSE(in.fault());
  EXPECT_EQ(refusals, (std::vector<std::string>{"invalid type: map, expected a string", "invalid type: string, expected a boolean",
                                                "invalid type: integer `3`, expected a boolean",
                                                "invalid type: boolean `true`, expected an integer",
                                                "invalid type: sequence, expected a boolean"}));
}

}  // namespace
}  // namespace quillora::json
