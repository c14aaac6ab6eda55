#pragma once
// The desktop application as the command driver plays it: no display, the real blocking job pool,
// a main thread that is the driver's own (it runs posted work while it waits for an answer), the two
// windows as labels, and events handed to a listener.
//
// Window operations succeed on a known label, except switching screen-capture protection on, which
// fails as it does on every Linux desktop. Every window operation is recorded.
//
// Thread safety: as AppHandle promises; run_until only on the thread that made the object.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/app_handle.hpp"
#include "platform/job_runtime.hpp"

namespace quillora::driver {

class HeadlessApp final : public AppHandle {
 public:
  using EventListener = std::function<void(std::string_view event, const std::string& payload_json)>;

  explicit HeadlessApp(EventListener on_event);
  // Stops taking main-thread work, then waits for the running jobs to end.
  ~HeadlessApp() override;

  // Runs posted work on the calling (main) thread until `done` answers true after a task.
  void run_until(const std::function<bool()>& done);
  // Returns once no job runs or waits to run (JobRuntime::wait_until_idle); posted work waits
  // meanwhile, so no running job may be waiting for the main thread.
  void wait_until_jobs_idle() const { jobs_.wait_until_idle(); }

  void post_to_main(Task task) override;
  void spawn_blocking(Task job) override { jobs_.spawn(std::move(job)); }
  void spawn_awaiting_person(Task job) override { jobs_.spawn_awaiting_person(std::move(job)); }
  void spawn_deriving_key(Task job) override { jobs_.spawn_deriving_key(std::move(job)); }
  void spawn_urgent(Task job) override { jobs_.spawn_urgent(std::move(job)); }
  void emit_to_all(std::string_view event, std::string payload_json) override { on_event_(event, payload_json); }

  WindowResult create_window(const WindowAttributes& attributes) override;
  bool has_window(std::string_view label) const override;
  WindowResult show_window(std::string_view label, UserAction) override { return record("show", label); }
  WindowResult hide_window(std::string_view label) override { return record("hide", label); }
  WindowResult center_window(std::string_view label) override { return record("center", label); }
  WindowResult focus_window(std::string_view label, UserAction) override { return record("focus", label); }
  WindowResult destroy_window(std::string_view label) override;
  WindowResult set_content_protection(std::string_view label, bool enabled) override;

  std::vector<std::string> window_calls() const;

 private:
  WindowResult record(std::string_view operation, std::string_view label);

  EventListener on_event_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> main_tasks_;
  bool stopped_ = false;
  std::set<std::string, std::less<>> windows_{"main", "spotlight"};
  std::vector<std::string> window_calls_;
  // Last, so it is destroyed first: running jobs end while everything they may use still exists.
  JobRuntime jobs_;
};

}  // namespace quillora::driver
