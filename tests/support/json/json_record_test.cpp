/*
 * Reads JSON trees into a small struct through Record and the field readers, and checks values,
 * defaults and exact error messages. A text is parsed first, then Record::open applies the policy
 * to the tree, then each field is read by its index in a key table. An error at any stage comes
 * back as the same ReadResult error. Reading takes strings out of the tree, so the tree is passed
 * as mutable and changes.
 */
#include "support/json/json_record.hpp"

#include <gtest/gtest.h>

#include "support/json/json_reader.hpp"

namespace quillora::json {
namespace {

struct Sample {
  SecretString name;
  // The 7 shows up in results where count was left out, which proves that an absent optional field
  // leaves its target untouched.
  std::uint16_t count = 7;
  std::optional<SecretString> note;
};

// The order matters three times: read_sample refers to the keys by index, the array form assigns
// elements by it, and the unknown-field message lists them in it. Reorder the keys and the indices
// together.
constexpr std::string_view kKeys[] = {"name", "count", "note"};

ReadResult<Sample> read_sample(Value& value, const RecordPolicy& policy) {
  QUILLORA_JSON_TRY_ASSIGN(record, Record::open(value, kKeys, policy));
  Sample sample;
  QUILLORA_JSON_TRY(record.required(0, sample.name, read_string));
  // May be missing but not null: without nullable, a null reaches the integer reader and is
  // refused as a wrong type.
  QUILLORA_JSON_TRY(record.optional(1, sample.count, read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.optional(2, sample.note, nullable(read_string)));
  return sample;
}

ReadResult<Sample> read_sample_text(std::string_view text, const RecordPolicy& policy) {
  auto value = parse(text);
  if (!value) return std::unexpected(value.error());
  return read_sample(*value, policy);
}

// Refuses repeated keys, unknown keys and the array form, so each refusal can be set against the
// stored policies that let it pass.
constexpr RecordPolicy kStrict{DuplicateKeys::Refuse, UnknownKeys::Refuse, PositionalForm::Refuse};

TEST(JsonRecord, AppliesEachPolicy) {
  // The two stored policies part on repeated known keys: one refuses them, the other takes the
  // later value, "b". In the array form, optional fields at the end may be left off, so ["a"]
  // gives count 7, but [] lacks the required name and a fourth element is too many. The count is
  // compared for accepted rows alone.
  const struct {
    std::string_view text;
    RecordPolicy policy;
    std::string_view name;  // empty: refused with `error`
    std::uint16_t count;
    std::string_view error;
  } cases[] = {
      {R"({"count":1,"name":"a"})", kStoredRecordPolicy, "a", 1, ""},
      {R"({"name":"a"})", kStoredRecordPolicy, "a", 7, ""},
      {R"({"name":"a","extra":[[{}]]})", kStoredRecordPolicy, "a", 7, ""},
      {R"({"name":"a","extra":1,"extra":2})", kStoredRecordPolicy, "a", 7, ""},  // unknown repeats are not checked
      {R"({"name":"a","name":"b"})", kStoredRecordPolicy, "", 0, "duplicate field `name`"},
      {R"({"name":"a","name":"b"})", kStoredCredentialPolicy, "b", 7, ""},
      {R"({"name":"a","extra":1})", kStrict, "", 0, "unknown field `extra`, expected one of `name`, `count`, `note`"},
      {R"(["a"])", kStoredRecordPolicy, "a", 7, ""},
      {R"(["a",2,null])", kStoredRecordPolicy, "a", 2, ""},
      {R"([])", kStoredRecordPolicy, "", 0, "invalid length 0, expected 3 elements"},
      {R"(["a",2,null,4])", kStoredRecordPolicy, "", 0, "invalid length 4, expected 3 elements"},
      {R"(["a"])", kStrict, "", 0, "invalid type: sequence, expected a map"},
      {R"({})", kStoredRecordPolicy, "", 0, "missing field `name`"},
      {R"(null)", kStoredRecordPolicy, "", 0, "invalid type: null, expected a map"},
      {R"({"name":null})", kStoredRecordPolicy, "", 0, "invalid type: null, expected a string"},
      {R"({"name":"a","count":null})", kStoredRecordPolicy, "", 0, "invalid type: null, expected u16"},
  };
  for (const auto& c : cases) {
    auto sample = read_sample_text(c.text, c.policy);
    if (c.name.empty()) {
      ASSERT_FALSE(sample) << c.text;
      EXPECT_EQ(sample.error().message, c.error) << c.text;
    } else {
      ASSERT_TRUE(sample) << c.text << ": " << sample.error().message;
      EXPECT_EQ(sample->name.view(), c.name) << c.text;
      EXPECT_EQ(sample->count, c.count) << c.text;
    }
  }
}

TEST(JsonRecord, NullableReadsNullAsAbsent) {
  auto with_note = read_sample_text(R"({"name":"a","note":"n"})", kStoredRecordPolicy);
  ASSERT_TRUE(with_note);
  EXPECT_EQ(with_note->note, SecretString("n"));
  auto null_note = read_sample_text(R"({"name":"a","note":null})", kStoredRecordPolicy);
  ASSERT_TRUE(null_note);
  EXPECT_FALSE(null_note->note.has_value());
}

TEST(JsonRecord, IntegersMustBeWrittenAsIntegersThatFit) {
  // 65535 is the greatest u16 and 65536 the first refused. A Float is refused even if whole, and
  // its message is made from the parsed number, so 3e0 is reported as `3.0`. -0 passes for an
  // unsigned type because it is read as plain zero.
  const struct {
    std::string_view text;
    std::string_view error;  // empty: accepted
  } cases[] = {
      {"65535", ""},
      {"0", ""},
      {"-0", ""},
      {"65536", "invalid value: integer `65536`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"3.0", "invalid type: floating point `3.0`, expected u16"},
      {"3e0", "invalid type: floating point `3.0`, expected u16"},
      {"\"3\"", "invalid type: string, expected u16"},
      {"true", "invalid type: boolean `true`, expected u16"},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    auto number = read_integer<std::uint16_t>(*value);
    if (c.error.empty()) {
      EXPECT_TRUE(number) << c.text;
    } else {
      ASSERT_FALSE(number) << c.text;
      EXPECT_EQ(number.error().message, c.error);
    }
  }
  auto max = parse("18446744073709551615");
  EXPECT_EQ(read_integer<std::uint64_t>(*max).value(), 18446744073709551615u);
  // The magnitude 9223372036854775808 is one more than the greatest int64_t, so the sign has to be
  // taken into account before the range is judged. One further down no longer fits.
  auto min = parse("-9223372036854775808");
  EXPECT_EQ(read_integer<std::int64_t>(*min).value(), INT64_MIN);
  auto below = parse("-9223372036854775809");
  EXPECT_FALSE(read_integer<std::int64_t>(*below));
}

TEST(JsonRecord, ReadsArraysAndVariants) {
  auto value = parse(R"(["web","bankCard"])");
  ASSERT_TRUE(value);
  // array_of turns an element reader into a reader of whole arrays, which is then called on the
  // value.
  auto tags = array_of(read_string)(*value);
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->size(), 2u);

  constexpr std::string_view kVariants[] = {"web", "bankCard", "secureNote"};
  auto web = parse(R"("bankCard")");
  // The result is the index in kVariants, so "bankCard" gives 1, and reordering the table changes
  // what callers get. Case counts: "Web" is not "web".
  EXPECT_EQ(read_variant(*web, kVariants).value(), 1u);
  auto other = parse(R"("Web")");
  EXPECT_EQ(read_variant(*other, kVariants).error().message,
            "unknown variant `Web`, expected one of `web`, `bankCard`, `secureNote`");

  auto not_array = parse(R"({"a":1})");
  EXPECT_EQ(array_of(read_bool)(*not_array).error().message, "invalid type: map, expected a sequence");
  auto bad_element = parse(R"([true,1])");
  // The offset is that of the failing element, not of the array: the 1 follows "[true," and so
  // stands at byte 6.
  EXPECT_EQ(array_of(read_bool)(*bad_element).error().offset, 6u);
}

TEST(JsonRecord, MovesStringsOutOfTheTree) {
  auto value = parse(R"({"name":"secret"})");
  ASSERT_TRUE(value);
  auto sample = read_sample(*value, kStoredRecordPolicy);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->name.view(), "secret");
  // The member is still there but its string is now empty: the secret has one holder, the sample,
  // and a second read of the same tree would not find it.
  EXPECT_TRUE(value->find("name")->if_string()->empty());
}

}  // namespace
}  // namespace quillora::json
