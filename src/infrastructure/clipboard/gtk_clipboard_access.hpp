#pragma once
// The GTK clipboard (the CLIPBOARD selection), reached from jobs by posting to the main thread.
//
// A written text is offered as text in every usual form and, for clipboard managers, with the
// target "x-kde-passwordManagerHint" holding "secret", so they do not record it. It is never handed
// to a clipboard manager for keeping when the program ends. The program owns the clipboard from a
// write until another program copies something or the program clears it.
//
// Thread safety: see ClipboardAccess. `app` must outlive this object unless close() was called.

#include <atomic>

#include "infrastructure/clipboard/clipboard_access.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

class GtkClipboardAccess final : public ClipboardAccess {
 public:
  explicit GtkClipboardAccess(AppHandle& app) : app_(app) {}

  bool write(std::string_view text) override;
  std::optional<SecretString> read_text() override;
  bool clear_if_owned() override;
  bool clear() override;
  bool clear_if_owned_on_main_thread() override;
  void close() override { closed_.store(true); }

 private:
  AppHandle& app_;
  std::atomic<bool> closed_{false};
};

}  // namespace quillora
