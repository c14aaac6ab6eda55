#pragma once
// Secret bytes in a buffer that is written before it is read.
//
// Thread safety: as for the standard containers; a value is used by one thread at a time.

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/secret_memory.hpp"

namespace quillora {

// A ZeroingAllocator whose containers leave new elements of a trivial type unwritten when no value is
// given (`SecretBuffer buffer(n)`, `resize(n)`): for a large buffer that is written whole right after
// it is made, such as a payload decoded and decrypted into it, so it is not filled with zeros first.
// Wiped on release exactly as ZeroingAllocator's.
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

// Secret bytes in a buffer that is written before it is read: its new bytes are not zero-filled.
using SecretBuffer = std::vector<std::uint8_t, UnfilledZeroingAllocator<std::uint8_t>>;

}  // namespace quillora
