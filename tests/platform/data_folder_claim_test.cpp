#include "platform/data_folder_claim.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/present_request_listener.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A data folder of the test's own, removed after it.
struct Folder {
  explicit Folder(std::string_view leaf = "com.quillora.desktop") {
    char pattern[] = "/tmp/quillora-claim-XXXXXX";
    root = ::mkdtemp(pattern);
    path = root / leaf;
    fs::create_directories(path);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  fs::path path;
};

// Runs `step` once on the thread that runs `context`'s loop.
void attach_to(GMainContext* context, std::function<void()> step) {
  // Held until this thread has let go of the source: the loop's thread may run the step, end and
  // drop its context first, and letting go of a source locks its context.
  g_main_context_ref(context);
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(step)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
  g_main_context_unref(context);
}

// The program running on a claimed folder: its listener on a main loop of its own thread, answering
// with `answer` and noting every startup id it was asked with.
class RunningProgram {
 public:
  RunningProgram(DataFolderClaim claim, bool answer = true) : claim_(std::move(claim)), answer_(answer) {
    std::promise<void> listening;
    thread_ = std::thread([this, &listening] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      {
        PresentRequestListener listener(*claim_, [this](const std::optional<std::string>& id) {
          std::lock_guard lock(mutex_);
          asked_.push_back(id);
          asked_once_.notify_all();
          return answer_.load();
        });
        loop_ = g_main_loop_new(context, FALSE);
        // Told from inside the running loop: a quit that came before the loop ran would be lost, and
        // the loop would then run for ever.
        attach_to(context, [&listening] { listening.set_value(); });
        g_main_loop_run(loop_);
        g_main_loop_unref(loop_);
      }
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    listening.get_future().wait();
  }
  ~RunningProgram() { end(); }

  // The program ends: its listener stops, and its lock goes with its claim.
  void end() {
    if (!thread_.joinable()) return;
    // Dispatched by the loop's own thread: an invoke would run it here whenever that thread is
    // between two turns of its loop, beside it.
    attach_to(g_main_loop_get_context(loop_), [loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    claim_.reset();
  }

  std::vector<std::optional<std::string>> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  bool asked_within(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return asked_once_.wait_for(lock, limit, [this] { return !asked_.empty(); });
  }

 private:
  std::optional<DataFolderClaim> claim_;
  std::atomic<bool> answer_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::condition_variable asked_once_;
  std::vector<std::optional<std::string>> asked_;
};

// A start's options: asking the running program, with `patience`, and `startup_id` when given.
ClaimOptions asking(std::chrono::milliseconds patience, std::optional<std::string> startup_id = std::nullopt) {
  ClaimOptions options;
  options.startup_id = std::move(startup_id);
  options.patience = patience;
  return options;
}

DataFolderClaim claimed(const fs::path& folder) {
  auto outcome = claim_data_folder(folder, asking(0ms));
  EXPECT_TRUE(std::holds_alternative<DataFolderClaim>(outcome));
  return std::move(std::get<DataFolderClaim>(outcome));
}

TEST(DataFolderClaim, ASecondStartAsksTheRunningProgramToPresentItsWindowAndEnds) {
  // A path too long for a socket address is reached through the folder's descriptor.
  const std::string long_leaf = "com.quillora.desktop-" + std::string(120, 'x');
  const struct {
    const char* what;
    std::string leaf;
    std::optional<std::string> startup_id;
    std::optional<std::string> asked_with;
  } cases[] = {
      {"a launcher's startup id", "com.quillora.desktop", "menu-launch-1234_TIME56789", "menu-launch-1234_TIME56789"},
      {"no startup id", "com.quillora.desktop", std::nullopt, std::nullopt},
      {"a startup id that is not one", "com.quillora.desktop", "two words_TIME1", std::nullopt},
      {"a folder whose path is longer than a socket address", long_leaf, "id_TIME1", "id_TIME1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder(c.leaf);
    RunningProgram first(claimed(folder.path));
    const auto second = claim_data_folder(folder.path, asking(20s, c.startup_id));
    EXPECT_TRUE(std::holds_alternative<PresentedElsewhere>(second));
    EXPECT_EQ(first.asked(), std::vector<std::optional<std::string>>{c.asked_with});
  }
}

TEST(DataFolderClaim, WhatADeadProgramLeftNeverStopsAStart) {
  Folder folder;
  // Its lock file, and its socket file with nobody listening on it.
  std::ofstream(folder.path / "instance.lock") << "left";
  const int dead = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (folder.path / "instance.socket").string();
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ::close(dead);
  ASSERT_TRUE(fs::exists(socket_path));

  auto outcome = claim_data_folder(folder.path, asking(20s));
  ASSERT_TRUE(std::holds_alternative<DataFolderClaim>(outcome));
  // Its own socket took the dead one's place: the next start is answered there.
  RunningProgram first(std::move(std::get<DataFolderClaim>(outcome)));
  EXPECT_TRUE(std::holds_alternative<PresentedElsewhere>(claim_data_folder(folder.path, asking(20s))));
  first.end();
  EXPECT_FALSE(fs::exists(socket_path)) << "the socket goes with the program";
}

// What may come to stand at the socket's name, made at `name`, and what of it must be kept: the
// file "moved aside" (under the name the header gives) holds, or nothing.
struct AtTheName {
  const char* what;
  std::function<void(const fs::path& name)> make;
  std::optional<std::string> kept;  // "<path under the moved-aside name>: <content>"
};

const AtTheName kAtTheName[] = {
    {"nothing", [](const fs::path&) {}, std::nullopt},
    {"a file with something in it", [](const fs::path& name) { std::ofstream(name) << "notes"; }, ": notes"},
    {"an empty file", [](const fs::path& name) { std::ofstream{name}; }, std::nullopt},
    {"a dangling link", [](const fs::path& name) { fs::create_symlink("nowhere", name); }, std::nullopt},
    {"an empty folder", [](const fs::path& name) { fs::create_directory(name); }, std::nullopt},
    {"a folder with something in it",
     [](const fs::path& name) {
       fs::create_directory(name);
       std::ofstream(name / "keep.txt") << "kept";
     },
     "/keep.txt: kept"},
};

// What a test finds moved aside in `folder`, as AtTheName::kept says it.
std::optional<std::string> kept_aside(const fs::path& folder, const std::optional<std::string>& expected) {
  const fs::path aside = folder / "instance.socket.moved-aside";
  if (!fs::exists(fs::symlink_status(aside))) return std::nullopt;
  const std::string inside = expected ? expected->substr(0, expected->find(':')) : "";
  std::ifstream file(aside.string() + inside);
  std::string content;
  std::getline(file, content);
  return inside + ": " + content;
}

// Replaces what stands at the socket's name with what `at` makes, at once, as a program that renames
// its own file over the name would: the running program never sees the name free in between.
void replace_the_name(const fs::path& folder, const AtTheName& at) {
  const fs::path name = folder / "instance.socket";
  const fs::path made = folder / "made-elsewhere";
  at.make(made);
  if (!fs::exists(fs::symlink_status(made))) {
    fs::remove(name);
    return;
  }
  ASSERT_EQ(::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
  fs::remove(made);  // the program's socket file, now at the other name
}

// Whatever became of the socket's name, before the program claimed the folder (a dead program's
// leftovers, a person's tidying) or while it runs (a clean-up tool), a later start is answered
// there; what held something of the person's is kept, moved aside.
TEST(DataFolderClaim, TheRunningProgramListensAgainWhateverBecameOfItsSocketsName) {
  for (const bool while_running : {false, true}) {
    for (const auto& at : kAtTheName) {
      SCOPED_TRACE(std::string(at.what) + (while_running ? ", while the program runs" : ", before it starts"));
      Folder folder;
      if (!while_running) at.make(folder.path / "instance.socket");
      RunningProgram first(claimed(folder.path));
      if (while_running) replace_the_name(folder.path, at);
      EXPECT_TRUE(std::holds_alternative<PresentedElsewhere>(claim_data_folder(folder.path, asking(20s))));
      EXPECT_EQ(first.asked().size(), 1u);
      EXPECT_EQ(kept_aside(folder.path, at.kept), at.kept);
      first.end();
      EXPECT_FALSE(fs::exists(fs::symlink_status(folder.path / "instance.socket"))) << "the socket goes with the program";
    }
  }
}

// A start running in a process of its own, which the test can stop and let go on: it begins when
// told to, and tells how it ended.
class StartInItsOwnProcess {
 public:
  // Forks at once: made before the test starts any thread.
  StartInItsOwnProcess(const fs::path& folder, ClaimOptions options) {
    int go[2];
    int told[2];
    EXPECT_EQ(::pipe2(go, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(told, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      char began = 0;
      (void)::read(go[0], &began, 1);
      const auto outcome = claim_data_folder(folder, options);
      const char ended = std::holds_alternative<PresentedElsewhere>(outcome) ? 'p'
                         : std::holds_alternative<DataFolderClaim>(outcome) ? 'c'
                                                                            : 'r';
      (void)::write(told[1], &ended, 1);
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(told[1]);
    go_ = go[1];
    told_ = told[0];
  }
  ~StartInItsOwnProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(go_);
    ::close(told_);
  }

  void begin() { EXPECT_EQ(::write(go_, "g", 1), 1); }
  void stop() { ::kill(pid_, SIGSTOP); }
  void go_on() { ::kill(pid_, SIGCONT); }
  // 'p' for PresentedElsewhere, 'c' for a claim, 'r' for a refusal; nothing within a minute.
  std::optional<char> ended() {
    pollfd readable{told_, POLLIN, 0};
    char ended = 0;
    if (::poll(&readable, 1, 60'000) != 1 || ::read(told_, &ended, 1) != 1) return std::nullopt;
    return ended;
  }

 private:
  pid_t pid_;
  int go_;
  int told_;
};

// A program on its way out of a folder: until it ends, it answers "closing" to every request, or,
// when `silent`, nothing at all.
class ProgramOnItsWayOut {
 public:
  ProgramOnItsWayOut(const fs::path& folder, bool silent) {
    if (silent) {
      claim_.emplace(claimed(folder));
    } else {
      answering_.emplace(claimed(folder), false);
    }
  }
  // Whether it was asked within `limit`; never when silent.
  bool asked_within(std::chrono::milliseconds limit) { return answering_ && answering_->asked_within(limit); }
  void end() {
    answering_.reset();
    claim_.reset();
  }

 private:
  std::optional<RunningProgram> answering_;
  std::optional<DataFolderClaim> claim_;
};

// A start that finds the folder held by a program on its way out waits for the folder, and then
// starts as the first did.
TEST(DataFolderClaim, AStartWaitsForAProgramOnItsWayOutAndThenClaimsTheFolder) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "answering nothing" : "answering closing");
    Folder folder;
    ProgramOnItsWayOut holder(folder.path, silent);
    auto second = std::async(std::launch::async, [&] { return claim_data_folder(folder.path, asking(20s)); });
    if (silent) {
      EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "it did not wait";
    } else {
      ASSERT_TRUE(holder.asked_within(10s));
    }
    holder.end();
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(std::holds_alternative<DataFolderClaim>(second.get()));
  }
}

// A lock held, from the test, by a process that is not a program of the folder: its lock file
// notes `note`.
class LockHeldFromOutside {
 public:
  LockHeldFromOutside(const fs::path& folder, const std::string& note) {
    std::ofstream(folder / "instance.lock") << note;
    fd_ = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~LockHeldFromOutside() { ::close(fd_); }

 private:
  int fd_;
};

TEST(DataFolderClaim, AStartGivesUpSayingWhyWhenTheHolderDoesNotLetGo) {
  const std::optional<long> this_process = ::getpid();
  enum Holder { Closing, Silent, Outside };
  const struct {
    const char* what;
    Holder holder;
    std::string note;
    ClaimRefused::Reason reason;
    std::optional<long> holder_pid;
  } cases[] = {
      {"a program answering closing", Closing, "", ClaimRefused::Reason::HolderOnItsWayOut, this_process},
      {"a program answering nothing", Silent, "", ClaimRefused::Reason::HolderDidNotAnswer, this_process},
      {"a lock file noting nothing", Outside, "left", ClaimRefused::Reason::HolderDidNotAnswer, std::nullopt},
      // A process of that number, but a later one than the note's.
      {"a lock file noting a process that ended", Outside, std::to_string(::getpid()) + " 1\n",
       ClaimRefused::Reason::HolderDidNotAnswer, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    std::optional<ProgramOnItsWayOut> program;
    std::optional<LockHeldFromOutside> outside;
    if (c.holder == Outside) {
      outside.emplace(folder.path, c.note);
    } else {
      program.emplace(folder.path, c.holder == Silent);
    }
    const auto given_up = claim_data_folder(folder.path, asking(300ms));
    ASSERT_TRUE(std::holds_alternative<ClaimRefused>(given_up));
    const auto& refused = std::get<ClaimRefused>(given_up);
    EXPECT_EQ(refused.reason, c.reason);
    EXPECT_EQ(refused.folder, folder.path);
    EXPECT_EQ(refused.holder_pid, c.holder_pid);
    EXPECT_EQ(refused.patience, 300ms);
  }
}

// A program holding the folder in a process of its own, answering nothing, which the test can stop
// as a job is stopped in its terminal.
class HolderInItsOwnProcess {
 public:
  // Forks at once: made before the test starts any thread.
  explicit HolderInItsOwnProcess(const fs::path& folder) {
    int told[2];
    EXPECT_EQ(::pipe2(told, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const auto outcome = claim_data_folder(folder, asking(0ms));
      const char claimed = std::holds_alternative<DataFolderClaim>(outcome) ? 'c' : 'r';
      (void)::write(told[1], &claimed, 1);
      for (;;) ::pause();
    }
    ::close(told[1]);
    char claimed = 0;
    EXPECT_EQ(::read(told[0], &claimed, 1), 1);
    EXPECT_EQ(claimed, 'c');
    ::close(told[0]);
  }
  ~HolderInItsOwnProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  long pid() const { return pid_; }
  // Returns once the process is stopped.
  void stop() {
    ::kill(pid_, SIGSTOP);
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, WUNTRACED), pid_);
    EXPECT_TRUE(WIFSTOPPED(status));
  }

 private:
  pid_t pid_;
};

// A stopped holder ends on a plain kill only once continued, so a start that gives up says whether
// it was stopped.
TEST(DataFolderClaim, AStartThatGivesUpSaysWhetherTheHolderWasStopped) {
  Folder folder;
  HolderInItsOwnProcess holder(folder.path);
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "running");
    if (stopped) holder.stop();
    const auto given_up = claim_data_folder(folder.path, asking(300ms));
    ASSERT_TRUE(std::holds_alternative<ClaimRefused>(given_up));
    const auto& refused = std::get<ClaimRefused>(given_up);
    EXPECT_EQ(refused.reason, ClaimRefused::Reason::HolderDidNotAnswer);
    EXPECT_EQ(refused.holder_pid, holder.pid());
    EXPECT_EQ(refused.holder_stopped, stopped);
  }
}

// The program on its way out ends, and another start takes the folder before the waiting one can:
// the waiting one asks whoever listens there now, and that program presents its window for it.
TEST(DataFolderClaim, AStartWaitingForAProgramOnItsWayOutIsPresentedByTheOneThatTookTheFolder) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "answering nothing" : "answering closing");
    Folder folder;
    StartInItsOwnProcess waiting(folder.path, asking(20s));
    std::optional<ProgramOnItsWayOut> leaving(std::in_place, folder.path, silent);
    waiting.begin();
    if (!silent) {
      ASSERT_TRUE(leaving->asked_within(10s));
    }
    // Held still, so that the other start surely takes the folder first.
    waiting.stop();
    leaving.reset();
    RunningProgram taken(claimed(folder.path));
    waiting.go_on();
    EXPECT_EQ(waiting.ended(), 'p');
    EXPECT_EQ(taken.asked().size(), 1u);
  }
}

// A start for automation must drive a program of its own on the folder: it asks the running one
// for nothing, and waits for the folder as for a program on its way out.
TEST(DataFolderClaim, AStartThatMustRunOnTheFolderItselfAsksNothingAndWaits) {
  Folder folder;
  RunningProgram first(claimed(folder.path));
  ClaimOptions options = asking(300ms, "id_TIME1");
  options.ask_running_program = false;
  const auto given_up = claim_data_folder(folder.path, options);
  ASSERT_TRUE(std::holds_alternative<ClaimRefused>(given_up));
  const auto& refused = std::get<ClaimRefused>(given_up);
  EXPECT_EQ(refused.reason, ClaimRefused::Reason::HolderDidNotLetGo);
  EXPECT_EQ(refused.folder, folder.path);
  EXPECT_EQ(refused.holder_pid, std::optional<long>(::getpid()));
  EXPECT_EQ(refused.patience, 300ms);
  EXPECT_TRUE(first.asked().empty());
}

TEST(DataFolderClaim, AnotherDataFolderIsAnotherProgramsAndAFolderThatCannotBeLockedIsSaid) {
  Folder one;
  Folder other;
  RunningProgram first(claimed(one.path));
  EXPECT_TRUE(std::holds_alternative<DataFolderClaim>(claim_data_folder(other.path, asking(20s))));
  EXPECT_TRUE(first.asked().empty());

  // Its lock's place taken by a folder.
  Folder odd;
  fs::create_directory(odd.path / "instance.lock");
  const auto refused = claim_data_folder(odd.path);
  ASSERT_TRUE(std::holds_alternative<ClaimRefused>(refused));
  EXPECT_EQ(std::get<ClaimRefused>(refused).reason, ClaimRefused::Reason::LockUnusable);
  EXPECT_EQ(std::get<ClaimRefused>(refused).folder, odd.path);
  EXPECT_EQ(std::get<ClaimRefused>(refused).error, (odd.path / "instance.lock").string() + ": Is a directory");
}

// What a connection to the running program's socket gets back for `sent`: its answer, or nothing
// when it was closed unanswered.
std::optional<std::string> answer_to(const fs::path& folder, const std::string& sent) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (folder / "instance.socket").c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  (void)::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL);
  std::string answer;
  char piece[64];
  pollfd readable{fd, POLLIN, 0};
  while (::poll(&readable, 1, 10'000) == 1) {
    const ssize_t got = ::recv(fd, piece, sizeof(piece), 0);
    if (got <= 0) break;
    answer.append(piece, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (answer.empty()) return std::nullopt;
  return answer;
}

TEST(PresentRequestListener, AnswersARequestOnceAndClosesOnAnythingElse) {
  Folder folder;
  RunningProgram first(claimed(folder.path));
  const struct {
    std::string sent;
    std::optional<std::string> answer;
  } cases[] = {
      {"present\n", "presented\n"},
      {"present id_TIME7\n", "presented\n"},
      {"present two words\n", "presented\n"},
      {"present\nmore after it\n", "presented\n"},
      {"presents\n", std::nullopt},
      {"present \n", std::nullopt},
      {"quit\n", std::nullopt},
      {"present " + std::string(400, 'x') + "\n", std::nullopt},
      {"present", std::nullopt},  // never whole: closed once the sender stops
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 40));
    EXPECT_EQ(answer_to(folder.path, c.sent), c.answer);
  }
  EXPECT_EQ(first.asked(), (std::vector<std::optional<std::string>>{std::nullopt, "id_TIME7", std::nullopt, std::nullopt}));
}

// A program of the same user that keeps `count` connections open on the running program's socket
// and says nothing on them, making a new one as soon as one is closed.
class SilentCrowd {
 public:
  SilentCrowd(const fs::path& folder, std::size_t count) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (folder / "instance.socket").c_str());
    thread_ = std::thread([this, address, count] {
      std::vector<pollfd> open(count, pollfd{-1, POLLIN, 0});
      while (!leave_) {
        for (auto& connection : open) {
          if (connection.fd >= 0) continue;
          connection.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
          if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(std::exchange(connection.fd, -1));
          }
        }
        crowding_ = true;
        (void)::poll(open.data(), open.size(), 10);
        for (auto& connection : open) {
          if (connection.fd >= 0 && connection.revents != 0) ::close(std::exchange(connection.fd, -1));
        }
      }
      for (const auto& connection : open) {
        if (connection.fd >= 0) ::close(connection.fd);
      }
    });
    while (!crowding_) std::this_thread::yield();
  }
  ~SilentCrowd() {
    leave_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> leave_ = false;
  std::atomic<bool> crowding_ = false;
  std::thread thread_;
};

TEST(PresentRequestListener, ConnectionsThatSayNothingNeverKeepAStartFromBeingHeard) {
  Folder folder;
  RunningProgram first(claimed(folder.path));
  SilentCrowd crowd(folder.path, 64);
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    EXPECT_TRUE(std::holds_alternative<PresentedElsewhere>(claim_data_folder(folder.path, asking(20s))));
  }
  EXPECT_EQ(first.asked().size(), 3u);
}

// With no descriptor left to take a connection with, the running program rests instead of being
// woken for the waiting connection again and again, and answers it once descriptors are free.
TEST(PresentRequestListener, OutOfDescriptorsItRestsAndThenAnswers) {
  Folder folder;
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  // The program runs in a process of its own, whose descriptors it can use up alone.
  const pid_t program = ::fork();
  if (program == 0) {
    auto outcome = claim_data_folder(folder.path, asking(0ms));
    if (!std::holds_alternative<DataFolderClaim>(outcome)) ::_exit(2);
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    bool asked = false;
    PresentRequestListener listener(std::get<DataFolderClaim>(outcome), [&asked](const std::optional<std::string>&) {
      asked = true;
      return true;
    });
    // Every descriptor the process may have, taken.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    int highest = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    limit.rlim_cur = static_cast<rlim_t>(highest + 16);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(told[1])) >= 0;) taken.push_back(fd);
    (void)::write(told[1], "r", 1);
    // A start's connection waits to be taken...
    pollfd waiting{std::get<DataFolderClaim>(outcome).listening_socket(), POLLIN, 0};
    if (::poll(&waiting, 1, 60'000) != 1) ::_exit(3);
    // ...and the program's loop turns, for a second, only as often as it has something to do.
    int turns = 0;
    for (const auto until = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < until; ++turns) {
      g_main_context_iteration(context, TRUE);
    }
    for (const int fd : taken) ::close(fd);
    for (const auto until = std::chrono::steady_clock::now() + 60s; !asked && std::chrono::steady_clock::now() < until;) {
      g_main_context_iteration(context, TRUE);
    }
    const std::string report = std::to_string(turns) + "\n";
    (void)::write(told[1], report.data(), report.size());
    ::_exit(asked ? 0 : 4);
  }
  ::close(told[1]);
  char ready = 0;
  pollfd readable{told[0], POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 60'000), 1);
  ASSERT_EQ(::read(told[0], &ready, 1), 1);

  EXPECT_TRUE(std::holds_alternative<PresentedElsewhere>(claim_data_folder(folder.path, asking(20s))));
  std::string report;
  char piece[32];
  for (ssize_t got; (got = ::read(told[0], piece, sizeof(piece))) > 0;) report.append(piece, static_cast<std::size_t>(got));
  ::close(told[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // A few turns a second where it rests; a loop woken at once for the connection turns hundreds of
  // thousands of times, and a hundred times fewer on a processor shared with eight others.
  EXPECT_LT(std::stoi(report), 100) << report;
}

TEST(StartupId, ValidIdsAndTheirLaunchTimes) {
  EXPECT_TRUE(is_valid_startup_id("gnome-shell-1234-host-quillora-0_TIME98765"));
  EXPECT_TRUE(is_valid_startup_id(std::string(255, 'a')));
  for (const std::string& id : {std::string(), std::string(256, 'a'), std::string("a b"), std::string("a\nb"),
                               std::string("caf\xc3\xa9")}) {
    EXPECT_FALSE(is_valid_startup_id(id)) << id;
  }
  const std::pair<std::string_view, std::optional<std::uint32_t>> times[] = {
      {"launcher_TIME123", 123u},     {"a_TIME5_TIME7", 7u},     {"_TIME4294967295", 4294967295u},
      {"_TIME4294967296", std::nullopt}, {"launcher", std::nullopt}, {"launcher_TIME", std::nullopt},
      {"launcher_TIMEx1", std::nullopt},
  };
  for (const auto& [id, time] : times) EXPECT_EQ(launch_time_of(id), time) << id;
}

}  // namespace
}  // namespace quillora
