#include "support/secret_memory.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace quillora {

void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

namespace secret_memory_detail {
namespace {
std::atomic<ReleaseObserver> release_observer{nullptr};
}
void set_release_observer(ReleaseObserver observer) noexcept { release_observer.store(observer); }
void notify_release(const void* data, std::size_t size) noexcept {
  if (auto observer = release_observer.load()) observer(data, size);
}
}  // namespace secret_memory_detail

void SecretString::assign(std::string_view text) {
  if (text.empty()) {
    clear();
    return;
  }
  // Fill a fresh buffer rather than resizing in place, so the old one is wiped as a whole.
  Chars fresh;
  fresh.reserve(text.size() + 1);
  fresh.insert(fresh.end(), text.begin(), text.end());
  fresh.push_back('\0');
  chars_.swap(fresh);
}

void SecretString::append(std::string_view text) {
  if (text.empty()) return;
  const std::size_t old_size = size();
  if (chars_.empty()) chars_.push_back('\0');
  chars_.pop_back();
  if (chars_.capacity() < old_size + text.size() + 1) {
    // Growth through the zeroing allocator wipes the old buffer when the vector reallocates.
    chars_.reserve(std::max(chars_.capacity() * 2, old_size + text.size() + 1));
  }
  chars_.insert(chars_.end(), text.begin(), text.end());
  chars_.push_back('\0');
}

bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool equal_constant_time(std::string_view a, std::string_view b) noexcept {
  return equal_constant_time(std::span(reinterpret_cast<const std::uint8_t*>(a.data()), a.size()),
                             std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

}  // namespace quillora
