/*
 * Parses JSON text through one of two readers, a shaped one when the options carry a shape,
 * otherwise TreeReader. Both parse overloads meet in read_tree, which takes null when no strings
 * are set aside. Offsets from the tree then serve to look up those strings or to place an error.
 */
#include "support/json/json_reader.hpp"

#include <algorithm>

#include "support/json/tree_reader.hpp"

namespace quillora::json {
namespace {

ReadResult<Value> read_tree(std::string_view text, ParseOptions options, SetAsideStrings* set_aside) {
  if (options.shape != nullptr) return read_shaped_tree(text, options, set_aside);
  if (auto mark = byte_order_mark_at_start(text)) return std::unexpected(std::move(*mark));
  TreeReader<false> reader(text, options, set_aside);
  return reader.read();
}

}  // namespace

ReadResult<Value> parse(std::string_view text, ParseOptions options) {
  return read_tree(text, options, nullptr);
}

ReadResult<Value> parse(std::string_view text, SetAsideStrings& set_aside, ParseOptions options) {
  set_aside.entries.clear();
  return read_tree(text, options, &set_aside);
}

const std::string_view* SetAsideStrings::find(std::size_t offset) const noexcept {
  // The binary search relies on entries being in ascending offset order.
  const auto at = std::lower_bound(entries.begin(), entries.end(), offset,
                                   [](const Entry& entry, std::size_t wanted) { return entry.offset < wanted; });
  return at != entries.end() && at->offset == offset ? &at->content : nullptr;
}

TextPosition position_of(std::string_view text, std::size_t offset) noexcept {
  TextPosition at;
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      at.column = 1;
    } else {
      ++at.column;
    }
  }
  return at;
}

}  // namespace quillora::json
