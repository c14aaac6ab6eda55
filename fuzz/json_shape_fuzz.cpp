// Reading with a shape against reading whole (support/json, ParseOptions::shape): for any text, a
// record reader accepts the shaped tree exactly when it accepts the whole tree, and reads the same
// values from it; and a shaped reading of the text in pieces from a source reads exactly as the shaped
// reading of the whole text, refusals word for word. Runs the same comparisons as
// tests/support/json/json_shape_test.cpp on mutated texts, under the sanitizers.
//
// The records: {"a": scalar, "b": {"x": scalar, "y": scalar (optional)}, "c": scalar (optional)},
// under each of the record policies; the seeds in seeds/json_shape/ are texts of about that shape.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_source.hpp"

namespace {

using namespace quillora::json;

constexpr std::string_view kInnerKeys[] = {"x", "y"};
constexpr std::string_view kOuterKeys[] = {"a", "b", "c"};

ReadResult<std::string> read_scalar(Value& value) {
  if (const auto* text = value.if_string()) return "\"" + std::string(text->view()) + "\"";
  return describe(value);
}

ReadResult<std::string> read_records(Value& root, const RecordPolicy& policy) {
  QUILLORA_JSON_TRY_ASSIGN(outer, Record::open(root, kOuterKeys, policy));
  std::string a, x, y, c = "absent";
  QUILLORA_JSON_TRY(outer.required(0, a, read_scalar));
  Value* b = outer.get(1);
  if (b == nullptr) return std::unexpected(outer.missing(1));
  QUILLORA_JSON_TRY_ASSIGN(inner, Record::open(*b, kInnerKeys, policy));
  QUILLORA_JSON_TRY(inner.required(0, x, read_scalar));
  QUILLORA_JSON_TRY(inner.optional(1, y, read_scalar));
  QUILLORA_JSON_TRY(outer.optional(2, c, read_scalar));
  return a + "|" + x + "|" + y + "|" + c;
}

struct Outcome {
  bool ok = false;
  std::string text;
  ReadErrorKind kind{};
};

Outcome outcome_of(ReadResult<Value> tree, const RecordPolicy& policy) {
  if (!tree) return {false, tree.error().message, tree.error().kind};
  auto records = read_records(*tree, policy);
  if (!records) return {false, records.error().message, records.error().kind};
  return {true, *records, {}};
}

Outcome read(std::string_view text, const RecordPolicy& policy, const RecordShape* shape, std::size_t depth) {
  return outcome_of(parse(text, ParseOptions{.max_depth = depth, .shape = shape}), policy);
}

// The same shaped reading from a source through the smallest window, the text given `piece` bytes at a
// time: every token is cut somewhere.
Outcome read_in_pieces(std::string_view text, const RecordPolicy& policy, const RecordShape* shape, std::size_t depth,
                       std::size_t piece) {
  BytesSource source(std::vector<std::uint8_t>(text.begin(), text.end()), piece);
  SetAsideStrings set_aside{static_cast<std::size_t>(-1), {}, {}};  // every string stays in the tree
  return outcome_of(parse(source, set_aside, ParseOptions{.max_depth = depth, .shape = shape}, 16), policy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static constexpr RecordPolicy kPolicies[] = {
      kStoredRecordPolicy,
      kStoredCredentialPolicy,
      {DuplicateKeys::Refuse, UnknownKeys::Refuse, PositionalForm::Accept},
      {DuplicateKeys::LaterWins, UnknownKeys::Skip, PositionalForm::Refuse},
  };
  for (const RecordPolicy& policy : kPolicies) {
    const RecordShape inner{kInnerKeys, {}, policy};
    const RecordShape* const fields[] = {nullptr, &inner, nullptr};
    const RecordShape outer{kOuterKeys, fields, policy};
    for (const std::size_t depth : {std::size_t{4}, kDefaultMaxDepth}) {
      const Outcome whole = read(text, policy, nullptr, depth);
      const Outcome shaped = read(text, policy, &outer, depth);
      // A record's too long array is refused when it closes, before any later fault of the text.
      const bool same = shaped.ok == whole.ok &&
                        (shaped.text == whole.text || (!shaped.ok && shaped.kind == ReadErrorKind::InvalidLength));
      if (!same) {
        std::fprintf(stderr, "shaped and whole reading differ:\n  whole:  %s\n  shaped: %s\n", whole.text.c_str(),
                     shaped.text.c_str());
        std::abort();
      }
      for (const std::size_t piece : {std::size_t{1}, std::size_t{7}}) {
        const Outcome pieces = read_in_pieces(text, policy, &outer, depth, piece);
        if (pieces.ok != shaped.ok || pieces.text != shaped.text) {
          std::fprintf(stderr, "reading in pieces differs:\n  whole:  %s\n  pieces: %s\n", shaped.text.c_str(),
                       pieces.text.c_str());
          std::abort();
        }
      }
    }
  }
  return 0;
}
