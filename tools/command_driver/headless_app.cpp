#include "headless_app.hpp"

#include <utility>

namespace quillora::driver {

HeadlessApp::HeadlessApp(EventListener on_event) : on_event_(std::move(on_event)) {}

HeadlessApp::~HeadlessApp() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(main_tasks_);
  }
  // Destroyed outside the lock: a dropped task may answer a call or wake a waiting job.
}

void HeadlessApp::post_to_main(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
      main_tasks_.push_back(std::move(task));
      posted_.notify_one();
      return;
    }
  }
  // After the stop the task is destroyed unrun, as the shell does once its loop has ended.
}

void HeadlessApp::run_until(const std::function<bool()>& done) {
  while (!done()) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return !main_tasks_.empty(); });
      task = std::move(main_tasks_.front());
      main_tasks_.pop_front();
    }
    task();
  }
}

WindowResult HeadlessApp::create_window(const WindowAttributes& attributes) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back("create " + attributes.label);
  if (!windows_.insert(attributes.label).second) return std::unexpected(WindowError{"label in use"});
  return {};
}

bool HeadlessApp::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

WindowResult HeadlessApp::destroy_window(std::string_view label) {
  auto result = record("destroy", label);
  if (result) {
    std::lock_guard lock(mutex_);
    windows_.erase(windows_.find(label));
  }
  return result;
}

WindowResult HeadlessApp::set_content_protection(std::string_view label, bool enabled) {
  auto result = record(enabled ? "protect" : "unprotect", label);
  if (result && enabled) return std::unexpected(WindowError{"no screen-capture protection on this desktop"});
  return result;
}

std::vector<std::string> HeadlessApp::window_calls() const {
  std::lock_guard lock(mutex_);
  return window_calls_;
}

WindowResult HeadlessApp::record(std::string_view operation, std::string_view label) {
  std::lock_guard lock(mutex_);
  window_calls_.push_back(std::string(operation) + " " + std::string(label));
  if (!windows_.contains(label)) return std::unexpected(WindowError{"no window labelled " + std::string(label)});
  return {};
}

}  // namespace quillora::driver
