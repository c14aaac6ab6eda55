#pragma once
// The secret clipboard: copies a secret to the desktop clipboard and clears it again once its time
// has passed, unless something else was copied since.
//
// All clipboard state is process-wide, shared by every ClipboardService: one lock that serialises
// every write, read and clear this program makes, and the pending copy, the newest copy_with_ttl
// whose clearing is still due, with its own copy of the text (kept for the same-bytes test below).
// A later copy of either kind supersedes it, and its text is wiped there and then: only the newest
// copy's clearing could ever be due.
//
// One timer thread clears the pending copy when its time has passed, and only then: it runs while
// a copy is pending and ends by itself when none is, so a copy costs no thread of its own. Clearing,
// at that time or earlier at the end of a session, empties the clipboard when the program still
// owns it or it holds exactly the copied bytes (another program copied the very same text), and
// wipes the pending copy's text either way.
//
// A lock whose holder failed is poisoned for good: every later copy answers ClipboardFailure and
// clearing leaves the clipboard alone (the pending text is still wiped).
//
// Thread safety: see SecretClipboard; never called while the session lock is held.

#include <memory>
#include <string_view>

#include "application/ports/secret_clipboard.hpp"
#include "infrastructure/clipboard/clipboard_access.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

class ClipboardService final : public SecretClipboard {
 public:
  // The GTK clipboard of `app`, which must outlive the service and the timer, or
  // clear_owned_secret_at_exit must have run before it goes away.
  explicit ClipboardService(AppHandle& app);
  explicit ClipboardService(std::shared_ptr<ClipboardAccess> access);

  Result<void> copy(std::string_view text) override;
  Result<void> copy_with_ttl(std::string_view text, ClipboardTtl ttl) override;
  void clear_pending_copy() override;

  // For the end of the program, on the main thread once its loop has ended: clears the pending copy
  // as clear_pending_copy does, as far as the ended loop allows (only a clipboard the program still
  // owns; it can no longer be read), and keeps the timer from touching the desktop again.
  void clear_owned_secret_at_exit();

 private:
  std::shared_ptr<ClipboardAccess> access_;
};

}  // namespace quillora
