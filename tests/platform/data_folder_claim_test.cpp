#include "platform/data_folder_claim.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
        PresentRequestListener listener(claim_->listening_socket(), [this](const std::optional<std::string>& id) {
          std::lock_guard lock(mutex_);
          asked_.push_back(id);
          asked_once_.notify_all();
          return answer_.load();
        });
        loop_ = g_main_loop_new(context, FALSE);
        listening.set_value();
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
    g_main_context_invoke(
        g_main_loop_get_context(loop_), [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; },
        loop_);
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

TEST(DataFolderClaim, AStartGivesUpSayingWhyWhenTheHolderDoesNotLetGo) {
  for (const bool silent : {false, true}) {
    Folder folder;
    ProgramOnItsWayOut holder(folder.path, silent);
    const auto given_up = claim_data_folder(folder.path, asking(300ms));
    ASSERT_TRUE(std::holds_alternative<ClaimRefused>(given_up));
    EXPECT_EQ(std::get<ClaimRefused>(given_up).why,
              "its data folder " + folder.path.string() + " is held by " +
                  (silent ? "another running copy of Quillora, which neither answered nor let it go"
                          : "another copy of Quillora on its way out, which did not let it go") +
                  " within 0.3 s");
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
  EXPECT_EQ(std::get<ClaimRefused>(given_up).why,
            "its data folder " + folder.path.string() +
                " is held by another running copy of Quillora, which did not let it go within 0.3 s");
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
  EXPECT_EQ(std::get<ClaimRefused>(refused).why,
            "its data folder " + odd.path.string() + " cannot be locked: " + (odd.path / "instance.lock").string() +
                ": Is a directory");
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
