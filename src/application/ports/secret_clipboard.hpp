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
  // keeps (and later wipes) its own copy of the newest such text only: the caller may wipe `text` as
  // soon as this returns. ClipboardFailure as for copy.
  virtual Result<void> copy_with_ttl(std::string_view text, ClipboardTtl ttl) = 0;

  // Does at once what the clearing of the newest copy_with_ttl would do when its time ends (when
  // that clearing is still due), and wipes the port's copy of the text: for the end of a session, so
  // no secret copied from it stays on the clipboard. Text copied since, here or by another program,
  // stays. Never fails: a clipboard that cannot be read or cleared is left as it is.
  virtual void clear_pending_copy() = 0;
};

}  // namespace quillora
