#pragma once
// An AppHandle for headless tests of the command layer: jobs wait in a queue until the test runs (or
// drops) them on its own thread, windows are labels with scriptable failures, and every window call
// and event is recorded.

#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_handle.hpp"

namespace quillora::testing {

class RecordingAppHandle final : public AppHandle {
 public:
  RecordingAppHandle() : windows_{"main", "spotlight"} {}

  void post_to_main(Task task) override { main_tasks_.push_back(std::move(task)); }
  void spawn_blocking(Task job) override {
    ++jobs_spawned;
    jobs_.push_back(std::move(job));
  }
  // Queued with the others; counted apart, so a test sees which jobs were given as waiting on the
  // person or as deriving a key.
  void spawn_awaiting_person(Task job) override {
    ++jobs_awaiting_person;
    jobs_.push_back(std::move(job));
  }
  void spawn_deriving_key(Task job) override {
    ++jobs_deriving_key;
    jobs_.push_back(std::move(job));
  }
  // Ahead of every job queued before it, as the urgent lane runs apart from the queues.
  void spawn_urgent(Task job) override {
    ++jobs_urgent;
    jobs_.push_front(std::move(job));
  }
  void emit_to_all(std::string_view event, std::string payload_json) override {
    events.push_back(std::string(event) + " " + payload_json);
  }

  // Runs every queued job and main-thread task in order (and those they queue) on the calling thread.
  void run_jobs() {
    for (;;) {
      auto& queue = !main_tasks_.empty() ? main_tasks_ : jobs_;
      if (queue.empty()) return;
      Task task = std::move(queue.front());
      queue.pop_front();
      task();
    }
  }
  // Destroys the queued jobs without running them, as a pool does once it shuts down.
  void drop_jobs() { jobs_.clear(); }
  std::size_t queued_jobs() const { return jobs_.size(); }

  WindowResult create_window(const WindowAttributes& attributes) override {
    calls.push_back("create " + attributes.label);
    if (!windows_.insert(attributes.label).second) return std::unexpected(WindowError{"label in use"});
    return {};
  }
  bool has_window(std::string_view label) const override { return windows_.contains(std::string(label)); }
  WindowResult show_window(std::string_view label, UserAction) override { return record("show", label); }
  WindowResult hide_window(std::string_view label) override { return record("hide", label); }
  WindowResult center_window(std::string_view label) override { return record("center", label); }
  WindowResult focus_window(std::string_view label, UserAction) override { return record("focus", label); }
  WindowResult destroy_window(std::string_view label) override {
    auto result = record("destroy", label);
    if (result) windows_.erase(std::string(label));
    return result;
  }
  WindowResult set_content_protection(std::string_view label, bool enabled) override {
    return record(enabled ? "protect" : "unprotect", label);
  }

  void remove_window(const std::string& label) { windows_.erase(label); }

  std::size_t jobs_spawned = 0;
  std::size_t jobs_awaiting_person = 0;
  std::size_t jobs_deriving_key = 0;
  std::size_t jobs_urgent = 0;
  bool fail_window_operations = false;
  std::vector<std::string> calls;
  std::vector<std::string> events;

 private:
  WindowResult record(std::string_view operation, std::string_view label) {
    calls.push_back(std::string(operation) + " " + std::string(label));
    if (!has_window(label)) return std::unexpected(WindowError{"no such window"});
    if (fail_window_operations) return std::unexpected(WindowError{"scripted failure"});
    return {};
  }

  std::set<std::string, std::less<>> windows_;
  std::deque<Task> jobs_;
  std::deque<Task> main_tasks_;
};

}  // namespace quillora::testing
