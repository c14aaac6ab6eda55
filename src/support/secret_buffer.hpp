#pragma once
// Secret bytes in a buffer that is written before it is read.
//
// Thread safety: as for the standard containers; a value is used by one thread at a time.

#include <cstdint>
#include <vector>

#include "support/secret_memory.hpp"

namespace quillora {

// Secret bytes in a buffer that is written before it is read: its new bytes are not zero-filled.
using SecretBuffer = std::vector<std::uint8_t, UnfilledZeroingAllocator<std::uint8_t>>;

}  // namespace quillora
