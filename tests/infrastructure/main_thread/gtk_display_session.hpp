#pragma once
// A private X display (Xvfb) with GTK running on a thread of its own, for tests of the toolkit
// adapters, and xclip to look at the clipboard from another program.
//
// One session per test process, started on first use and ended when the tests have run, before the
// process begins to exit (see end()). Each test
// makes its own GtkTestApp, the AppHandle whose main thread is the session's GTK thread; stopping
// one app drops only its own work.

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "infrastructure/main_thread/app_handle_stub.hpp"

namespace quillora::testing {

class GtkDisplaySession {
 public:
  // The running session, or nothing (with the reason in `why`) when Xvfb or GTK cannot start.
  static GtkDisplaySession* get(std::string& why);

  // Runs `task` on the GTK thread soon.
  void post(AppHandle::Task task);
  // Runs `work` on the GTK thread and waits for it.
  void run(std::function<void()> work);
  // Stops the GTK loop, joins its thread and ends the display. Done once every test has run.
  void end();

  GtkDisplaySession(const GtkDisplaySession&) = delete;
  GtkDisplaySession& operator=(const GtkDisplaySession&) = delete;
  ~GtkDisplaySession();

 private:
  GtkDisplaySession() = default;
  bool start(std::string& why);

  int xvfb_pid_ = -1;
  void* loop_ = nullptr;  // GMainLoop
  std::optional<std::thread> gtk_thread_;
};

class GtkTestApp final : public AppHandleStub {
 public:
  explicit GtkTestApp(GtkDisplaySession& session) : session_(session) {}
  void post_to_main(Task task) override;
  // Takes no more work, as a finished application does.
  void stop();

 private:
  GtkDisplaySession& session_;
  std::mutex mutex_;
  bool stopped_ = false;
};

// What `xclip -o` gives for the CLIPBOARD selection (and `target`, when given): nothing when the
// clipboard holds nothing of that target.
std::optional<std::string> xclip_read(const std::string& target = {});
// Copies `text` to the CLIPBOARD selection as another program (xclip stays to serve it).
void xclip_copy(const std::string& text);

}  // namespace quillora::testing
