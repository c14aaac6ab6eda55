#pragma once
// The desktop clipboard as the secret clipboard needs it: the platform service behind
// ClipboardService, small enough to be replaced by a recording double in tests.
//
// Every write marks its text as a secret for clipboard managers and never asks them to keep it
// after the program ends.
//
// Thread safety: the blocking operations may be called from any thread but the desktop's main
// thread, and wait for it; clear_if_owned_on_main_thread only on the main thread; close from any
// thread.

#include <optional>
#include <string_view>

#include "support/secret_memory.hpp"

namespace quillora {

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;

  // Replaces the clipboard's content with `text`; the program owns the clipboard afterwards. False
  // when it cannot be written.
  virtual bool write(std::string_view text) = 0;
  // The clipboard's current text, or nothing when it holds none or cannot be read.
  virtual std::optional<SecretString> read_text() = 0;
  // Clears the clipboard when the program still owns what it wrote last; false when another
  // program has taken the clipboard since (nothing is changed then) or the clear failed. The test
  // and the clear are one step, so another program's copy in between is never cleared.
  virtual bool clear_if_owned() = 0;
  // Clears the clipboard, whoever holds it. False when it cannot be cleared.
  virtual bool clear() = 0;

  // As clear_if_owned, on the main thread itself, for when its loop has ended and no work can be
  // posted to it any more.
  virtual bool clear_if_owned_on_main_thread() = 0;
  // From now on every operation fails at once without touching the desktop: detached clearing
  // threads that wake later leave the finished application alone.
  virtual void close() = 0;
};

}  // namespace quillora
