#pragma once
// A JSON text that is read in pieces rather than given whole (json_reader.hpp, parse from a source):
// a file too large to be worth holding, read once from its start.
//
// Thread safety: a source is read by one reading at a time.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace quillora::json {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Copies the next bytes of the text into `buffer` (never empty), at most its size: answers how many,
  // 0 once the text has ended, or nothing when the rest cannot be read (a failed read, or a text
  // beyond the source's limit), which refuses the text. Never throws. Not called again after 0 or
  // nothing.
  virtual std::optional<std::size_t> read(std::span<char> buffer) noexcept = 0;
};

// Bytes already in memory, handed out at most `piece` at a time (a reading then meets every way a
// piece can end).
class BytesSource final : public ByteSource {
 public:
  explicit BytesSource(std::vector<std::uint8_t> bytes, std::size_t piece = static_cast<std::size_t>(-1))
      : bytes_(std::move(bytes)), piece_(piece) {}

  std::optional<std::size_t> read(std::span<char> buffer) noexcept override {
    const std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - read_});
    if (n > 0) std::memcpy(buffer.data(), bytes_.data() + read_, n);
    read_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t piece_;
  std::size_t read_ = 0;
};

// A source of bytes already in memory.
inline std::shared_ptr<ByteSource> bytes_source(std::vector<std::uint8_t> bytes) {
  return std::make_shared<BytesSource>(std::move(bytes));
}

}  // namespace quillora::json
