#include "support/secret_memory.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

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

namespace {

// The sanitizers are to see every block freed and made, so nothing is kept under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooling = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kClasses = kPooledMaxBytes / kPooledStep;

std::atomic<bool> block_reuse{true};

// Small blocks are always made at their class's whole size, whether or not they are kept later, so
// that any block can be kept once reuse is turned on again.
bool is_small(std::size_t bytes) noexcept { return kPooling && bytes != 0 && bytes <= kPooledMaxBytes; }

// Trivially destructible, so it stays usable while the thread ends: once drained it is closed and
// every block goes straight back to the heap (secrets freed by later thread-end destructors).
struct Pool {
  void* heads[kClasses];  // a kept block holds the next one's address in its first bytes
  std::size_t bytes;
  bool closed;
};
thread_local Pool pool{};

// Registered with the first kept block of each thread; drains the pool when the thread ends.
struct PoolDrain {
  ~PoolDrain() {
    pool.closed = true;
    for (void*& head : pool.heads) {
      while (head != nullptr) {
        void* block = head;
        head = *static_cast<void**>(block);
        ::operator delete(block);
      }
    }
    pool.bytes = 0;
  }
};

constexpr std::size_t class_of(std::size_t bytes) noexcept { return (bytes + kPooledStep - 1) / kPooledStep - 1; }

}  // namespace

void* allocate(std::size_t bytes) {
  if (!is_small(bytes)) return ::operator new(bytes);
  const std::size_t index = class_of(bytes);
  Pool& p = pool;
  if (void* block = p.heads[index]; block != nullptr && block_reuse.load(std::memory_order_relaxed)) {
    void* next = *static_cast<void**>(block);
    __builtin_prefetch(next);  // the next block's link is read by the next request, most often at once
    p.heads[index] = next;
    p.bytes -= (index + 1) * kPooledStep;
    return block;
  }
  return ::operator new((index + 1) * kPooledStep);  // the whole class, so any request of it fits later
}

void release(void* data, std::size_t bytes) noexcept {
  if (data == nullptr) return;
  const std::size_t size = is_small(bytes) ? (class_of(bytes) + 1) * kPooledStep : bytes;
  wipe(data, size);
  notify_release(data, size);
  Pool& p = pool;
  if (!is_small(bytes) || !block_reuse.load(std::memory_order_relaxed) || p.closed || p.bytes + size > kPoolCapBytes) {
    ::operator delete(data);
    return;
  }
  if (p.bytes == 0) {
    static thread_local PoolDrain drain_at_exit;  // constructed once per thread, on its first kept block
    (void)drain_at_exit;
  }
  const std::size_t index = class_of(bytes);
  *static_cast<void**>(data) = p.heads[index];
  p.heads[index] = data;
  p.bytes += size;
}

std::size_t pooled_bytes() noexcept { return pool.bytes; }

void set_block_reuse(bool on) noexcept { block_reuse.store(on, std::memory_order_relaxed); }

}  // namespace secret_memory_detail

void SecretString::assign(std::string_view text) {
  if (text.empty()) {
    clear();
    return;
  }
  if (text.size() >= Chars().max_size()) throw std::length_error("text too long");  // also bounds the copy
  // Fill a fresh buffer rather than resizing in place, so the old one is wiped as a whole.
  Chars fresh;
  fresh.resize(text.size() + 1);  // exactly this size, left unwritten until the copy below
  std::copy(text.begin(), text.end(), fresh.data());
  fresh.back() = '\0';
  chars_.swap(fresh);
}

void SecretString::append(std::string_view text) {
  if (text.empty()) return;
  const std::size_t old_size = size();
  if (text.size() >= chars_.max_size() - old_size - 1) throw std::length_error("text too long");
  const std::size_t new_size = old_size + text.size() + 1;
  if (chars_.capacity() < new_size) {
    // Growth through the zeroing allocator wipes the old buffer when the vector reallocates.
    chars_.reserve(std::max(chars_.capacity() * 2, new_size));
  }
  chars_.resize(new_size);
  std::copy(text.begin(), text.end(), chars_.data() + old_size);
  chars_.back() = '\0';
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
