#pragma once
// AppHandle doubles for the adapters that post work to the main thread.
//
// ThreadAppHandle runs posted work on a thread of its own, in posting order; stop() makes it take
// no more work, as a finished application does: queued and later tasks are destroyed unrun. The
// adapters use nothing else of the handle, so the window operations fail and jobs run at once.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/app_handle.hpp"

namespace quillora::testing {

class AppHandleStub : public AppHandle {
 public:
  void spawn_blocking(Task job) override { std::thread(std::move(job)).detach(); }
  void spawn_awaiting_person(Task job) override { spawn_blocking(std::move(job)); }
  void spawn_deriving_key(Task job) override { spawn_blocking(std::move(job)); }
  void spawn_urgent(Task job) override { spawn_blocking(std::move(job)); }
  void emit_to_all(std::string_view, std::string) override {}
  WindowResult create_window(const WindowAttributes&) override { return no_window(); }
  bool has_window(std::string_view) const override { return false; }
  WindowResult show_window(std::string_view, UserAction) override { return no_window(); }
  WindowResult hide_window(std::string_view) override { return no_window(); }
  WindowResult center_window(std::string_view) override { return no_window(); }
  WindowResult focus_window(std::string_view, UserAction) override { return no_window(); }
  WindowResult destroy_window(std::string_view) override { return no_window(); }
  WindowResult set_content_protection(std::string_view, bool) override { return no_window(); }

 private:
  static WindowResult no_window() { return std::unexpected(WindowError{"no windows in this test"}); }
};

class ThreadAppHandle final : public AppHandleStub {
 public:
  ThreadAppHandle() : thread_([this] { run(); }) {}
  ~ThreadAppHandle() override {
    stop();
    thread_.join();
  }

  void post_to_main(Task task) override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;  // destroyed unrun, outside the lock
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

  void stop() {
    std::deque<Task> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      dropped.swap(tasks_);
    }
    changed_.notify_all();
  }

  bool on_main_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace quillora::testing
