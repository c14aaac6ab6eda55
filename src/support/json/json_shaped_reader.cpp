// Reading with a shape (ParseOptions::shape), compiled apart from reading whole: see tree_reader.hpp.

#include "support/json/tree_reader.hpp"

namespace quillora::json {

ReadResult<Value> read_shaped_tree(std::string_view text, ParseOptions options, SetAsideStrings* set_aside) {
  if (auto mark = byte_order_mark_at_start(text)) return std::unexpected(std::move(*mark));
  TreeReader<true> reader(text, options, set_aside);
  return reader.read();
}

}  // namespace quillora::json
