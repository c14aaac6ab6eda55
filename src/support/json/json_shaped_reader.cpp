// Reading with a shape (ParseOptions::shape), compiled apart from reading whole: see tree_reader.hpp.

#include "support/json/tree_reader.hpp"

namespace quillora::json {

ReadResult<Value> read_shaped_tree(std::string_view text, ParseOptions options, SetAsideStrings* set_aside) {
  if (auto mark = byte_order_mark_at_start(text)) return std::unexpected(std::move(*mark));
  Window window(text);
  TreeReader<true> reader(window, options, set_aside);
  return reader.read();
}

ReadResult<Value> parse(ByteSource& source, SetAsideStrings& set_aside, ParseOptions options, std::size_t window_bytes) {
  set_aside.entries.clear();
  set_aside.read_texts.clear();
  Window window(source, window_bytes);
  auto read = [&]() -> ReadResult<Value> {
    if (auto mark = byte_order_mark_at_start(window.in_memory())) return std::unexpected(std::move(*mark));
    TreeReader<true> reader(window, options, &set_aside);
    return reader.read();
  }();
  // Whatever was made of the part that came, a text that could not be read whole is refused.
  if (window.failed()) {
    set_aside.entries.clear();
    set_aside.read_texts.clear();
    return text_fault(window.position_of(window.size_read()), ReadErrorKind::Syntax, "the text could not be read",
                      window.size_read());
  }
  return read;
}

}  // namespace quillora::json
