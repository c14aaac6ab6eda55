#pragma once
// The application handle as the composed adapters hold it: it forwards to the shell's handle until
// start-up detaches it, once the main loop has ended and before the shell goes away.
//
// Some adapters outlive the shell: a clipboard-clearing thread still waiting out its time, a watcher
// that nobody stopped. After detach they meet a handle that drops their work (posted tasks and jobs
// are destroyed unrun, so a waiting job sees a broken promise), emits nothing and fails every window
// operation, instead of a shell that no longer exists.
//
// Thread safety: every member may be called from any thread; detach waits for calls in progress.

#include <shared_mutex>

#include "platform/app_handle.hpp"

namespace quillora {

class DetachableAppHandle final : public AppHandle {
 public:
  explicit DetachableAppHandle(AppHandle& target) : target_(&target) {}
  DetachableAppHandle(const DetachableAppHandle&) = delete;
  DetachableAppHandle& operator=(const DetachableAppHandle&) = delete;

  // From now on nothing reaches the shell. Not from inside a forwarded call.
  void detach();

  void post_to_main(Task task) override;
  void spawn_blocking(Task job) override;
  void spawn_awaiting_person(Task job) override;
  void spawn_deriving_key(Task job) override;
  void spawn_urgent(Task job) override;
  void emit_to_all(std::string_view event, std::string payload_json) override;
  WindowResult create_window(const WindowAttributes& attributes) override;
  bool has_window(std::string_view label) const override;
  WindowResult show_window(std::string_view label, UserAction action) override;
  WindowResult hide_window(std::string_view label) override;
  WindowResult center_window(std::string_view label) override;
  WindowResult focus_window(std::string_view label, UserAction action) override;
  WindowResult destroy_window(std::string_view label) override;
  WindowResult set_content_protection(std::string_view label, bool enabled) override;

 private:
  template <class Operation>
  WindowResult window_operation(Operation operation);

  mutable std::shared_mutex mutex_;
  AppHandle* target_;
};

}  // namespace quillora
