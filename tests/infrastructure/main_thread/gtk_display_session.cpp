#include "infrastructure/main_thread/gtk_display_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <future>

namespace quillora::testing {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<AppHandle::Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<AppHandle::Task*>(data); }

// Starts `Xvfb -displayfd` and answers the display it chose, or -1.
int start_xvfb(int& pid) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the display ends with the tests, even when they crash
    ::dup2(pipe_fds[1], 3);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string text;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  while (text.find('\n') == std::string::npos && ::poll(&ready, 1, 10000) > 0) {
    char buffer[16];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (text.find('\n') == std::string::npos) return -1;
  return std::atoi(text.c_str());
}

std::mutex session_mutex;
GtkDisplaySession* running_session = nullptr;  // guarded by session_mutex
bool session_ended = false;                    // guarded by session_mutex

// GTK's thread must be gone before the process starts to exit: the text-layout libraries free their
// caches in handlers that exit runs before any object made later is destroyed, so a GTK thread still
// drawing then reads freed memory. A test environment's TearDown runs while main is still running.
class EndSessionBeforeExit final : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard lock(session_mutex);
    if (running_session != nullptr) running_session->end();
    running_session = nullptr;
    session_ended = true;
  }
};
[[maybe_unused]] ::testing::Environment* const end_session_before_exit =
    ::testing::AddGlobalTestEnvironment(new EndSessionBeforeExit);

}  // namespace

GtkDisplaySession* GtkDisplaySession::get(std::string& why) {
  static std::string failure;
  std::lock_guard lock(session_mutex);
  if (running_session == nullptr && failure.empty()) {
    static GtkDisplaySession instance;
    if (session_ended) {
      failure = "the display session has ended with the tests";
    } else if (instance.start(failure)) {
      running_session = &instance;
    }
  }
  why = failure;
  return running_session;
}

bool GtkDisplaySession::start(std::string& why) {
  if (std::system("command -v xclip >/dev/null 2>&1") != 0) {
    why = "xclip is missing: run scripts/setup";
    return false;
  }
  const int display = start_xvfb(xvfb_pid_);
  if (display < 0) {
    why = "Xvfb did not start: run scripts/setup";
    return false;
  }
  ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);            // no accessibility bus to look for
  ::setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser keeps its settings here, not in dconf
  ::unsetenv("WAYLAND_DISPLAY");
  std::promise<bool> started;
  auto started_future = started.get_future();
  gtk_thread_.emplace([this, &started] {
    if (!gtk_init_check(nullptr, nullptr)) {
      started.set_value(false);
      return;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    loop_ = loop;
    // Told from inside the running loop: a quit from end() that came before the loop ran would be
    // lost, and the loop would then run for ever.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer started) {
          static_cast<std::promise<bool>*>(started)->set_value(true);
          return G_SOURCE_REMOVE;
        },
        &started, nullptr);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
  });
  if (!started_future.get()) {
    gtk_thread_->join();
    gtk_thread_.reset();
    why = "GTK could not open the display";
    return false;
  }
  return true;
}

GtkDisplaySession::~GtkDisplaySession() { end(); }

void GtkDisplaySession::end() {
  if (gtk_thread_) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop_));
    gtk_thread_->join();
    gtk_thread_.reset();
  }
  if (xvfb_pid_ > 0) {
    ::kill(xvfb_pid_, SIGTERM);
    ::waitpid(xvfb_pid_, nullptr, 0);
    xvfb_pid_ = -1;
  }
}

void GtkDisplaySession::post(AppHandle::Task task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new AppHandle::Task(std::move(task)), delete_task);
}

void GtkDisplaySession::run(std::function<void()> work) {
  std::promise<void> done;
  auto finished = done.get_future();
  post([&] {
    work();
    done.set_value();
  });
  finished.get();
}

void GtkTestApp::post_to_main(Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  session_.post(std::move(task));
}

void GtkTestApp::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
}

std::optional<std::string> xclip_read(const std::string& target) {
  // Started directly rather than through a shell: every millisecond counts in the timing tests.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    if (target.empty()) {
      ::execlp("xclip", "xclip", "-o", "-selection", "clipboard", static_cast<char*>(nullptr));
    } else {
      ::execlp("xclip", "xclip", "-o", "-selection", "clipboard", "-t", target.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::string text;
  pollfd ready{pipe_fds[0], POLLIN, 0};
  bool timed_out = false;
  for (;;) {
    const int polled = ::poll(&ready, 1, 5000);
    if (polled <= 0) {
      timed_out = true;
      break;
    }
    char buffer[256];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

void xclip_copy(const std::string& text) {
  FILE* pipe = ::popen("xclip -i -selection clipboard >/dev/null 2>&1", "w");
  if (pipe == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), pipe);
  ::pclose(pipe);
}

}  // namespace quillora::testing
