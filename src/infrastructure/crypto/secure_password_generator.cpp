#include "infrastructure/crypto/secure_password_generator.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {
namespace {

// The groups in their fixed order; the pool is the chosen ones joined in this order.
constexpr std::string_view kUppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "@#*&!";

using SecretChars = std::vector<char, ZeroingAllocator<char>>;

}  // namespace

std::uint32_t SecurePasswordGenerator::uniform_index(std::uint32_t n) const {
  constexpr std::uint32_t kMax = 0xFFFFFFFFu;  // 2^32 - 1
  const std::uint32_t limit = kMax - kMax % n;
  std::array<std::uint8_t, 4> bytes{};
  std::uint32_t x = 0;
  do {
    random_.fill(bytes);
    x = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
        static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  } while (x >= limit);
  // The bytes chose a character of a password: leave no trace of them on the stack.
  wipe(bytes.data(), bytes.size());
  return x % n;
}

Result<SecretString> SecurePasswordGenerator::generate(const PasswordGeneratorOptions& options) const {
  if (options.length == 0) return SecretString();
  // The use case refuses these lengths before calling; refusing here as well keeps a direct caller from
  // asking for an allocation of any 64-bit size.
  if (options.length > kMaxGeneratedPasswordLength) {
    return std::unexpected(AppError::invalid_password_generator(std::string(kGeneratorLengthRefusal)));
  }

  std::array<std::string_view, 4> groups{};
  std::size_t group_count = 0;
  if (options.include_uppercase) groups[group_count++] = kUppercase;
  if (options.include_lowercase) groups[group_count++] = kLowercase;
  if (options.include_numbers) groups[group_count++] = kDigits;
  if (options.include_symbols) groups[group_count++] = kSymbols;
  if (group_count == 0) {
    return std::unexpected(AppError::invalid_password_generator(std::string(kGeneratorNoGroupRefusal)));
  }

  // At most 67 characters, so the pool is a fixed buffer; it is public, not secret.
  std::array<char, 67> pool_chars{};
  std::size_t pool_size = 0;
  for (std::size_t g = 0; g < group_count; ++g) {
    for (const char c : groups[g]) pool_chars[pool_size++] = c;
  }
  const std::string_view pool(pool_chars.data(), pool_size);

  const auto length = static_cast<std::size_t>(options.length);
  SecretChars text;
  text.reserve(length);
  // Shorter than the number of groups: drawn from the pool alone, need not hold every group.
  if (length >= group_count) {
    for (std::size_t g = 0; g < group_count; ++g) {
      text.push_back(groups[g][uniform_index(static_cast<std::uint32_t>(groups[g].size()))]);
    }
  }
  while (text.size() < length) text.push_back(pool[uniform_index(static_cast<std::uint32_t>(pool.size()))]);

  for (std::size_t i = length; i >= 2; --i) {
    const std::size_t j = uniform_index(static_cast<std::uint32_t>(i));
    std::swap(text[i - 1], text[j]);
  }
  return SecretString(std::string_view(text.data(), text.size()));
}

}  // namespace quillora
