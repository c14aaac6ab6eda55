/*
 * Forwards calls to the target under a shared lock, so calls from several threads can run side by
 * side, while detach takes the same mutex exclusively to clear the pointer. The lock is held
 * through the forwarded call, not just the null check; otherwise the target could go away midway.
 * Once detached, posted work and events are dropped, has_window answers false and the other window
 * operations return an error.
 */
#include "bootstrap/detachable_app_handle.hpp"

#include <mutex>

namespace quillora {

void DetachableAppHandle::detach() {
  // Waits for the shared holders to finish, so a thread calling this from inside its own forwarded
  // call would wait for itself.
  std::unique_lock lock(mutex_);
  target_ = nullptr;
}

void DetachableAppHandle::post_to_main(Task task) {
  std::shared_lock lock(mutex_);
  // With no target, `task` is not moved from and dies with the parameter, after the lock is
  // released.
  if (target_ != nullptr) target_->post_to_main(std::move(task));
}

void DetachableAppHandle::spawn_blocking(Task job) {
  std::shared_lock lock(mutex_);
  if (target_ != nullptr) target_->spawn_blocking(std::move(job));
}

void DetachableAppHandle::spawn_awaiting_person(Task job) {
  std::shared_lock lock(mutex_);
  if (target_ != nullptr) target_->spawn_awaiting_person(std::move(job));
}

void DetachableAppHandle::spawn_deriving_key(Task job) {
  std::shared_lock lock(mutex_);
  if (target_ != nullptr) target_->spawn_deriving_key(std::move(job));
}

void DetachableAppHandle::spawn_urgent(Task job) {
  std::shared_lock lock(mutex_);
  if (target_ != nullptr) target_->spawn_urgent(std::move(job));
}

void DetachableAppHandle::emit_to_all(std::string_view event, std::string payload_json) {
  std::shared_lock lock(mutex_);
  if (target_ != nullptr) target_->emit_to_all(event, std::move(payload_json));
}

// Runs `operation` with the shared lock still held and a target known to be non-null; after detach
// it is not called at all.
template <class Operation>
WindowResult DetachableAppHandle::window_operation(Operation operation) {
  std::shared_lock lock(mutex_);
  if (target_ == nullptr) return std::unexpected(WindowError{"the application has stopped"});
  return operation(*target_);
}

WindowResult DetachableAppHandle::create_window(const WindowAttributes& attributes) {
  return window_operation([&](AppHandle& app) { return app.create_window(attributes); });
}

bool DetachableAppHandle::has_window(std::string_view label) const {
  std::shared_lock lock(mutex_);
  // False means either no such window or a detached handle; callers cannot tell which.
  return target_ != nullptr && target_->has_window(label);
}

WindowResult DetachableAppHandle::show_window(std::string_view label, UserAction action) {
  return window_operation([&](AppHandle& app) { return app.show_window(label, action); });
}

WindowResult DetachableAppHandle::hide_window(std::string_view label) {
  return window_operation([&](AppHandle& app) { return app.hide_window(label); });
}

WindowResult DetachableAppHandle::center_window(std::string_view label) {
  return window_operation([&](AppHandle& app) { return app.center_window(label); });
}

WindowResult DetachableAppHandle::focus_window(std::string_view label, UserAction action) {
  return window_operation([&](AppHandle& app) { return app.focus_window(label, action); });
}

WindowResult DetachableAppHandle::destroy_window(std::string_view label) {
  return window_operation([&](AppHandle& app) { return app.destroy_window(label); });
}

WindowResult DetachableAppHandle::set_content_protection(std::string_view label, bool enabled) {
  return window_operation([&](AppHandle& app) { return app.set_content_protection(label, enabled); });
}

}  // namespace quillora
