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
#include <vector>

namespace quillora {

// Overwrites `size` bytes at `data` with zeros in a way the compiler may not remove.
void wipe(void* data, std::size_t size) noexcept;

namespace secret_memory_detail {
// Called with every buffer a ZeroingAllocator hands back, after wiping and before freeing. Tests
// install one to prove that nothing but zeros is returned; null in the program.
using ReleaseObserver = void (*)(const void* data, std::size_t size);
void set_release_observer(ReleaseObserver observer) noexcept;
void notify_release(const void* data, std::size_t size) noexcept;
}  // namespace secret_memory_detail

template <class T>
struct ZeroingAllocator {
  using value_type = T;

  ZeroingAllocator() noexcept = default;
  template <class U>
  ZeroingAllocator(const ZeroingAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }

  void deallocate(T* p, std::size_t n) noexcept {
    wipe(p, n * sizeof(T));
    secret_memory_detail::notify_release(p, n * sizeof(T));
    ::operator delete(p);
  }

  template <class U>
  bool operator==(const ZeroingAllocator<U>&) const noexcept {
    return true;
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
  using Chars = std::vector<char, ZeroingAllocator<char>>;
  Chars chars_;  // the text followed by one NUL, or empty for the empty text
};

// Compares two byte ranges in time that depends only on their lengths.
bool equal_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept;
bool equal_constant_time(std::string_view a, std::string_view b) noexcept;

}  // namespace quillora
