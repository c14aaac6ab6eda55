#include "support/base64.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace quillora {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;  // the only table value with the top bit set

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

// The two symbols of every 12 bits, the first for the high six.
constexpr auto kSymbolPairs = [] {
  std::array<char, 2 * 4096> pairs{};
  for (std::size_t i = 0; i < 4096; ++i) {
    pairs[2 * i] = kAlphabet[i >> 6];
    pairs[2 * i + 1] = kAlphabet[i & 63];
  }
  return pairs;
}();

std::uint8_t sextet(char symbol) noexcept { return kDecode[static_cast<unsigned char>(symbol)]; }

}  // namespace

std::size_t base64_encoded_size(std::size_t bytes) noexcept { return (bytes + 2) / 3 * 4; }

void base64_encode_to(std::span<const std::uint8_t> bytes, char* out) noexcept {
  const std::uint8_t* in = bytes.data();
  std::size_t i = 0;
  // Six bytes a step, read as one word and written as four pairs of symbols in one word: a vault
  // file's ciphertext is megabytes of Base64, and a symbol at a time cost a tenth of sealing it. The
  // word read is eight bytes, so the steps stop while eight are left.
  for (; bytes.size() - i >= 8; i += 6, out += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, sizeof word);
    if constexpr (std::endian::native == std::endian::little) word = std::byteswap(word);
    const std::uint64_t group = word >> 16;  // the six bytes, the first one highest
    const auto pair = [](std::uint64_t twelve_bits) {
      std::uint16_t symbols;
      std::memcpy(&symbols, &kSymbolPairs[2 * twelve_bits], sizeof symbols);
      return std::uint64_t{symbols};
    };
    const std::uint64_t first = pair(group >> 36), second = pair((group >> 24) & 0xFFF),
                        third = pair((group >> 12) & 0xFFF), fourth = pair(group & 0xFFF);
    const std::uint64_t text = std::endian::native == std::endian::little
                                   ? first | (second << 16) | (third << 32) | (fourth << 48)
                                   : (first << 48) | (second << 32) | (third << 16) | fourth;
    std::memcpy(out, &text, sizeof text);
  }
  for (; bytes.size() - i >= 3; i += 3, out += 4) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    std::memcpy(out, &kSymbolPairs[2 * (group >> 12)], 2);
    std::memcpy(out + 2, &kSymbolPairs[2 * (group & 0xFFF)], 2);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return;
  const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
  out[0] = kAlphabet[group >> 18];
  out[1] = kAlphabet[(group >> 12) & 63];
  out[2] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
  out[3] = '=';
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out(base64_encoded_size(bytes.size()), '=');
  base64_encode_to(bytes, out.data());
  return out;
}

std::optional<std::size_t> base64_decoded_size(std::string_view text) noexcept {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return 0;
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
  return text.size() / 4 * 3 - padding;
}

bool base64_decode_to(std::string_view text, std::uint8_t* bytes) noexcept {
  if (text.size() % 4 != 0) return false;
  if (text.empty()) return true;
  const std::size_t padding = text.back() != '=' ? 0 : text[text.size() - 2] == '=' ? 2 : 1;
  const char* symbols = text.data();
  // Every group but the last has four symbols of the alphabet ("=" inside the text is refused here).
  const std::size_t groups = text.size() / 4 - 1;
  for (std::size_t g = 0; g < groups; ++g, symbols += 4, bytes += 3) {
    const std::uint8_t a = sextet(symbols[0]), b = sextet(symbols[1]), c = sextet(symbols[2]), d = sextet(symbols[3]);
    if (((a | b | c | d) & 0x80) != 0) return false;
    const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    bytes[0] = static_cast<std::uint8_t>(group >> 16);
    bytes[1] = static_cast<std::uint8_t>(group >> 8);
    bytes[2] = static_cast<std::uint8_t>(group);
  }

  // The last group: 4 - padding symbols of the alphabet, then the padding.
  const std::size_t present = 4 - padding;
  std::uint32_t group = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    std::uint8_t value = 0;
    if (j < present) {
      value = sextet(symbols[j]);
      if (value == kInvalid) return false;
    }
    group = (group << 6) | value;
  }
  bytes[0] = static_cast<std::uint8_t>(group >> 16);
  if (present >= 3) bytes[1] = static_cast<std::uint8_t>(group >> 8);
  if (present == 4) bytes[2] = static_cast<std::uint8_t>(group);
  // The bits of the last symbol that carry no byte must be zero, or two texts would give the same bytes.
  if (present == 2 && (group & 0xFFFF) != 0) return false;
  if (present == 3 && (group & 0xFF) != 0) return false;
  return true;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  const std::optional<std::size_t> size = base64_decoded_size(text);
  if (!size) return std::nullopt;
  std::vector<std::uint8_t> out(*size);
  if (!base64_decode_to(text, out.data())) return std::nullopt;
  return out;
}

}  // namespace quillora
