#pragma once
// The system clipboard for secrets that clear themselves.
//
// Thread safety: may be called from any thread. Never call it while holding the session lock: the
// implementation takes a process-wide lock of its own and may wait for the desktop's main thread.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "domain/app_error.hpp"

namespace quillora {

struct ClipboardTtl {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
};

class SecretClipboard {
 public:
  virtual ~SecretClipboard() = default;

  // Writes `text` to the clipboard without clearing it later. ClipboardFailure when the clipboard
  // cannot be written or the port's lock is poisoned.
  virtual Result<void> copy(std::string_view text) = 0;

  // Writes `text` to the clipboard at once and clears it after `ttl`, but only when nothing else was
  // copied through this port in between and the clipboard still holds exactly that text. The port
  // keeps (and later wipes) its own copy: the caller may wipe `text` as soon as this returns.
  // ClipboardFailure as for copy.
  virtual Result<void> copy_with_ttl(std::string_view text, ClipboardTtl ttl) = 0;
};

}  // namespace quillora
