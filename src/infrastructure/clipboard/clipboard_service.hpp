#pragma once
// The secret clipboard: copies a secret to the desktop clipboard and clears it again once its time
// has passed, unless something else was copied since.
//
// All clipboard state is process-wide, shared by every ClipboardService and every clearing thread:
// one lock that serialises every write, read and clear this program makes, and a generation counter
// raised by every successful write and clear. Each copy_with_ttl starts one detached clearing
// thread that sleeps for the time-to-live, then clears the clipboard only when the counter still
// holds the value of its own write (the program has copied nothing since) and either the program
// still owns the clipboard or the clipboard holds exactly the copied bytes (another program copied
// the very same text). Its private copy of the text is wiped when it ends.
//
// A lock whose holder failed is poisoned for good: every later copy answers ClipboardFailure and
// clearing threads do nothing.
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
  // The GTK clipboard of `app`, which must outlive the service and every clearing thread, or
  // clear_owned_secret_at_exit must have run before it goes away.
  explicit ClipboardService(AppHandle& app);
  explicit ClipboardService(std::shared_ptr<ClipboardAccess> access);

  Result<void> copy(std::string_view text) override;
  Result<void> copy_with_ttl(std::string_view text, ClipboardTtl ttl) override;

  // For the end of the program, on the main thread once its loop has ended: clears a copy whose
  // clearing is still due when the program still owns the clipboard, so no secret outlives the
  // program, and keeps clearing threads that wake later from touching the desktop.
  void clear_owned_secret_at_exit();

 private:
  std::shared_ptr<ClipboardAccess> access_;
};

}  // namespace quillora
