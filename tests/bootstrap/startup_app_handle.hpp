#pragma once
// An AppHandle that records what start-up does with it. The test's own thread plays the main
// thread: posted work waits until the test runs it. Jobs either wait to be run by the test too, or
// (threaded_jobs) each start on a thread of their own, as on the real pool.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app_handle.hpp"

namespace quillora::testing {

class StartupAppHandle final : public AppHandle {
 public:
  explicit StartupAppHandle(bool threaded_jobs = false) : threaded_jobs_(threaded_jobs) {}
  ~StartupAppHandle() override {
    for (auto& thread : threads_) thread.join();
  }

  void post_to_main(Task task) override {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    changed_.notify_all();
  }
  void spawn_blocking(Task job) override { spawn("spawn job", std::move(job)); }
  void spawn_awaiting_person(Task job) override { spawn_blocking(std::move(job)); }
  void spawn_deriving_key(Task job) override { spawn_blocking(std::move(job)); }
  // Logged apart: the program's locks must not queue behind other work.
  void spawn_urgent(Task job) override { spawn("spawn urgent job", std::move(job)); }
  void emit_to_all(std::string_view event, std::string payload_json) override {
    record("emit " + std::string(event) + " " + payload_json);
  }

  WindowResult create_window(const WindowAttributes& attributes) override {
    record("create " + attributes.label);
    if (fails("create")) return std::unexpected(WindowError{"no window for you"});
    std::lock_guard lock(mutex_);
    windows_.insert(attributes.label);
    created_.push_back(attributes);
    return {};
  }
  bool has_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return windows_.contains(std::string(label));
  }
  WindowResult show_window(std::string_view label, UserAction action) override { return operation("show", label, action); }
  WindowResult hide_window(std::string_view label) override { return operation("hide", label); }
  WindowResult center_window(std::string_view label) override { return operation("center", label); }
  WindowResult focus_window(std::string_view label, UserAction action) override { return operation("focus", label, action); }
  WindowResult destroy_window(std::string_view label) override {
    auto result = operation("destroy", label);
    std::lock_guard lock(mutex_);
    windows_.erase(std::string(label));
    return result;
  }
  WindowResult set_content_protection(std::string_view label, bool) override { return operation("protect", label); }

  // ---- for the test

  void add_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.insert(label);
  }
  // Every operation named `name` ("center", "create", ...) fails from now on.
  void fail(const std::string& name) {
    std::lock_guard lock(mutex_);
    failing_.insert(name);
  }
  void record(std::string entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }
  std::vector<std::string> log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  std::vector<WindowAttributes> created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  std::size_t pending_jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
  }

  // Runs the queued jobs, in order, on the calling thread.
  void run_jobs() {
    for (;;) {
      Task job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  // Runs the posted work, including work posted meanwhile, on the calling thread.
  void run_posted() {
    for (;;) {
      Task task;
      {
        std::lock_guard lock(mutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
      }
      task();
    }
  }
  // Serves posted work, as the main loop would, until `done` holds or `timeout` passes; gives
  // whether `done` held.
  template <class Predicate>
  bool serve_main_until(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      run_posted();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return !posted_.empty(); })) return false;
    }
  }

 private:
  void spawn(const char* what, Task job) {
    std::lock_guard lock(mutex_);
    log_.push_back(what);
    if (threaded_jobs_) {
      threads_.emplace_back(std::move(job));
    } else {
      jobs_.push_back(std::move(job));
    }
  }

  bool fails(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return failing_.contains(name);
  }
  // Logged as "show spotlight", or "show spotlight at 4242" for an answer to a person's action.
  WindowResult operation(const std::string& name, std::string_view label, UserAction action = {}) {
    record(name + " " + std::string(label) +
           (action.display_time != 0 ? " at " + std::to_string(action.display_time) : std::string()));
    if (!has_window(label)) return std::unexpected(WindowError{"no such window"});
    if (fails(name)) return std::unexpected(WindowError{name + " failed"});
    return {};
  }

  const bool threaded_jobs_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> posted_;
  std::deque<Task> jobs_;
  std::vector<std::thread> threads_;
  std::set<std::string> windows_;
  std::set<std::string> failing_;
  std::vector<std::string> log_;
  std::vector<WindowAttributes> created_;
};

}  // namespace quillora::testing
