#pragma once
// Memory for secrets: passwords, keys, decrypted payloads, credential texts and clipboard copies.
//
// Every buffer that ever held a secret is overwritten with zeros over its whole capacity before it
// goes back to the heap: on destruction, on reallocation (the old buffer) and on move (the moved-from
// object owns no buffer afterwards). SecretString deliberately keeps no short-string buffer inside
// the object, so no copy of a short secret can survive in a stack frame or a freed object.
//
// Thread safety: as for the standard containers; a value is used by one thread at a time.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillora {

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not remove.
void wipe(void* data, std::size_t size) noexcept;

namespace secret_memory_detail {
// Called with every buffer a ZeroingAllocator hands back, after wiping and before freeing or keeping
// it for reuse. Tests install one to prove that nothing but zeros is returned; null in the program.
using ReleaseObserver = void (*)(const void* data, std::size_t size);
void set_release_observer(ReleaseObserver observer) noexcept;
void notify_release(const void* data, std::size_t size) noexcept;

// The memory behind every ZeroingAllocator. A vault holds a hundred thousand short texts, each in a
// block of its own, and opening or replacing one frees and makes them all; going to malloc for each
// cost about a third of reading the payload. So blocks of up to kPooledMaxBytes are kept, once wiped,
// for reuse by the same thread, in lists per size class of kPooledStep bytes, up to kPoolCapBytes
// per thread (drained when the thread ends); larger blocks and those over the cap go back to the
// heap. A block is wiped whole (its size class) when released, whatever was asked for.
inline constexpr std::size_t kPooledStep = 16;
inline constexpr std::size_t kPooledMaxBytes = 256;
inline constexpr std::size_t kPoolCapBytes = std::size_t{8} << 20;
void* allocate(std::size_t bytes);
void release(void* data, std::size_t bytes) noexcept;
// The bytes the calling thread's pool holds (for tests).
std::size_t pooled_bytes() noexcept;
// Turns the keeping of blocks for reuse off (or on again) in every thread, for tests that watch the
// heap itself, where a kept block is neither freed nor made. On in the program.
void set_block_reuse(bool on) noexcept;
}  // namespace secret_memory_detail

template <class T>
struct ZeroingAllocator {
  using value_type = T;

  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(secret_memory_detail::allocate(n * sizeof(T)));
  }

  void deallocate(T* p, std::size_t n) noexcept { secret_memory_detail::release(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
  }
};

// A ZeroingAllocator whose containers leave new elements of a trivial type unwritten when no value is
// given (`resize(n)`): for a buffer that is written whole right after it is made, such as a payload
// decoded and decrypted into it or a text copied in with one memcpy, so it is not filled with zeros
// (or copied byte by byte) first. Wiped on release exactly as ZeroingAllocator's.
template <class T>
struct UnfilledZeroingAllocator : ZeroingAllocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledZeroingAllocator<U>;
  };
  UnfilledZeroingAllocator() noexcept = default;
  template <class U>
  UnfilledZeroingAllocator(const UnfilledZeroingAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept {
    static_assert(std::is_trivially_default_constructible_v<U>);
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Raw secret bytes: keys, nonces with their plaintexts, decrypted payloads.
using SecretBytes = std::vector<std::uint8_t, ZeroingAllocator<std::uint8_t>>;

// A UTF-8 text that is (or may be) secret. Always NUL-terminated for C interfaces, never converted
// implicitly to std::string: a std::string holding a secret is a bug.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string_view text) { assign(text); }
  SecretString(const char* text) : SecretString(std::string_view(text)) {}

  SecretString(const SecretString& other) { assign(other.view()); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SecretString(SecretString&& other) noexcept : chars_(std::move(other.chars_)) { other.chars_.clear(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      chars_ = std::move(other.chars_);
      other.chars_ = Chars();
    }
    return *this;
  }
  ~SecretString() = default;

  std::string_view view() const noexcept {
    return chars_.empty() ? std::string_view() : std::string_view(chars_.data(), chars_.size() - 1);
  }
  const char* data() const noexcept { return chars_.empty() ? "" : chars_.data(); }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept { return chars_.empty() ? 0 : chars_.size() - 1; }
  bool empty() const noexcept { return size() == 0; }
  std::size_t capacity() const noexcept { return chars_.capacity(); }

  void assign(std::string_view text);
  void append(std::string_view text);
  void push_back(char c) { append(std::string_view(&c, 1)); }
  void reserve(std::size_t n) { chars_.reserve(n + 1); }
  // Drops the text and wipes and frees its buffer at once.
  void clear() noexcept { Chars().swap(chars_); }

  friend bool operator==(const SecretString& a, const SecretString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const SecretString& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SecretString& a, const SecretString& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }

 private:
  using Chars = std::vector<char, UnfilledZeroingAllocator<char>>;  // every text is copied in with memcpy
  Chars chars_;  // the text followed by one NUL, or empty for the empty text
};

// Compares two byte ranges in time that depends only on their lengths.
bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
bool equal_constant_time(std::string_view a, std::string_view b) noexcept;

}  // namespace quillora
