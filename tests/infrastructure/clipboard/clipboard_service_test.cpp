/*
 * Runs the clipboard service against an in-memory desktop and checks when a copied secret is
 * cleared and when it must be left alone. The clearing is driven in three ways: by the copy's time
 * running out, by the program's end and by a session's end. The timed clearing runs on a real
 * background thread, so tests wait for it with a bounded limit, or sleep past the moment a wrong
 * clearing would have come. The desktop's call log then shows which steps were taken, even where
 * the content alone would not.
 */
#include "infrastructure/clipboard/clipboard_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "infrastructure/clipboard/recording_clipboard_access.hpp"
#include "infrastructure/result_code.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::code_of;
using testing::RecordingClipboardAccess;

// Milliseconds as the nanosecond part: 30 gives 30'000'000. The product is 32 bits wide, so `ms`
// must not exceed 4294.
ClipboardTtl millis(std::uint32_t ms) { return ClipboardTtl{0, ms * 1'000'000u}; }

class ClipboardServiceTest : public ::testing::Test {
 protected:
  // Declared before the service, which is built from it.
  std::shared_ptr<RecordingClipboardAccess> clipboard_ = std::make_shared<RecordingClipboardAccess>();
  ClipboardService service_{clipboard_};
};

TEST_F(ClipboardServiceTest, ClearsItsOwnCopyOnceTheTimeHasPassed) {
  ASSERT_EQ(code_of(service_.copy_with_ttl("hunter2", millis(30))), "ok");
  EXPECT_EQ(clipboard_->content(), "hunter2");
  ASSERT_TRUE(clipboard_->wait_until_cleared(5s));
  // No "read_text" here: while the program still owns the clipboard, the text need not be
  // compared.
  EXPECT_EQ(clipboard_->calls(), (std::vector<std::string>{"write", "clear_if_owned"}));
}

TEST_F(ClipboardServiceTest, ALaterCopyLeavesTheEarlierClearingNothingToDo) {
  ASSERT_TRUE(service_.copy_with_ttl("first", millis(200)));
  ASSERT_TRUE(service_.copy_with_ttl("second", millis(1000)));
  // At 500 ms the first copy's 200 ms are over and the second's 1000 ms are not. A clearing by the
  // first would find the clipboard owned and empty it.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(clipboard_->content(), "second");
  ASSERT_TRUE(clipboard_->wait_until_cleared(5s));
  // Leaves a stray second clearing time to show up in the count.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(clipboard_->count("clear_if_owned"), 1);  // the first copy's thread touched nothing
}

TEST_F(ClipboardServiceTest, WhenAnotherProgramHoldsTheClipboardOnlyTheVeryBytesAreCleared) {
  struct Case {
    // Nothing stands for a clipboard the other program left empty.
    std::optional<std::string_view> other_copy;
    bool cleared;
  };
  const Case cases[] = {
      {"hunter2", true},     // the same characters copied elsewhere: still our secret
      {"hunter2 ", false},   // a trailing space
      {"HUNTER2", false},    // another letter case
      {"notes", false},      // another text
      {std::nullopt, false}, // emptied by the other program: nothing to read
  };
  for (const auto& c : cases) {
    // A fresh desktop for each case, so that the call counts start at zero.
    auto clipboard = std::make_shared<RecordingClipboardAccess>();
    ClipboardService service(clipboard);
    ASSERT_TRUE(service.copy_with_ttl("hunter2", millis(200)));
    // Takes ownership away, so clear_if_owned() refuses and the service has to compare the text
    // and use clear() instead.
    clipboard->other_program_copies(c.other_copy);
    if (c.cleared) {
      EXPECT_TRUE(clipboard->wait_until_cleared(5s));
    } else {
      // A loaded machine may start the clearing late: wait for its look rather than a fixed time.
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (clipboard->count("read_text") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      // The read is logged before the service decides, so a wrong clear() gets time to follow it.
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(clipboard->count("read_text"), 1);  // the clearing looked, and left it
      EXPECT_EQ(clipboard->count("clear"), 0);
      EXPECT_EQ(clipboard->content(), c.other_copy ? std::optional<std::string>(*c.other_copy) : std::nullopt);
    }
  }
}

TEST_F(ClipboardServiceTest, AFailedWriteIsAClipboardFailureAndStartsNoClearing) {
  clipboard_->fail("write", AppError(AppErrorKind::ClipboardFailure));
  EXPECT_EQ(code_of(service_.copy_with_ttl("hunter2", millis(10))), "CLIPBOARD_FAILURE");
  EXPECT_EQ(code_of(service_.copy("hunter2")), "CLIPBOARD_FAILURE");
  // Well past the 10 ms of the failed copy: a clearing started for it would be in the log by now.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(clipboard_->calls(), (std::vector<std::string>{"write", "write"}));
}

TEST_F(ClipboardServiceTest, ACopyWithoutTimeStaysAndIsNotClearedAtTheEnd) {
  ASSERT_TRUE(service_.copy("kept"));
  service_.clear_owned_secret_at_exit();
  EXPECT_EQ(clipboard_->content(), "kept");
  // An untimed copy is owned too, so a call here would have emptied the clipboard.
  EXPECT_EQ(clipboard_->count("clear_if_owned"), 0);
}

TEST_F(ClipboardServiceTest, TheEndOfTheProgramClearsASecretStillOwnedAndDue) {
  // With 60 seconds to go, the timer cannot be what empties the clipboard in this test.
  ASSERT_TRUE(service_.copy_with_ttl("hunter2", ClipboardTtl{60, 0}));
  service_.clear_owned_secret_at_exit();
  EXPECT_EQ(clipboard_->content(), std::nullopt);
  EXPECT_EQ(clipboard_->count("close"), 1);

  // Not when another program has copied since: that text is theirs.
  auto clipboard = std::make_shared<RecordingClipboardAccess>();
  // A new pair, as the first desktop has been closed.
  ClipboardService service(clipboard);
  ASSERT_TRUE(service.copy_with_ttl("hunter2", ClipboardTtl{60, 0}));
  clipboard->other_program_copies("theirs");
  service.clear_owned_secret_at_exit();
  EXPECT_EQ(clipboard->content(), "theirs");
}

// The threads of this process now.
int thread_count() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // "Threads:" is 8 characters long, and stoi skips the blank space before the number.
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  // The file could not be read or has no such line.
  return -1;
}

TEST_F(ClipboardServiceTest, OneTimerServesEveryCopyAndEndsWhenNoneIsPending) {
  // Counted before the first copy, so threads that are already running do not matter.
  const int before = thread_count();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(service_.copy_with_ttl("hunter" + std::to_string(i), ClipboardTtl{60, 0}));
  // A thread for each copy would give about 300 more, not one.
  EXPECT_LE(thread_count(), before + 1);
  // A later copy with a shorter time is cleared at its own time, not the earlier copies' time.
  ASSERT_TRUE(service_.copy_with_ttl("short-lived", millis(30)));
  // The limit is far below the 60 seconds of the earlier copies, so the timer must have moved to
  // the nearer time.
  ASSERT_TRUE(clipboard_->wait_until_cleared(5s));
  // The clipboard is emptied before the thread ends, so allow it up to about a second to go.
  for (int i = 0; i < 500 && thread_count() > before; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_LE(thread_count(), before);
}

TEST_F(ClipboardServiceTest, AtTheEndOfASessionThePendingCopyIsClearedAtOnceUnlessSomethingWasCopiedSince) {
  struct Case {
    const char* what;
    std::function<void(RecordingClipboardAccess&, ClipboardService&)> since;
    // What the clipboard holds after the session's end; nothing means it was emptied.
    std::optional<std::string> left;
  };
  const Case cases[] = {
      {"nothing copied since", [](auto&, auto&) {}, std::nullopt},
      {"the same text copied by another program", [](auto& desktop, auto&) { desktop.other_program_copies("hunter2"); },
       std::nullopt},
      {"another text copied by another program", [](auto& desktop, auto&) { desktop.other_program_copies("theirs"); },
       "theirs"},
      {"a copy without time made since", [](auto&, auto& service) { ASSERT_TRUE(service.copy("kept")); }, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clipboard = std::make_shared<RecordingClipboardAccess>();
    ClipboardService service(clipboard);
    ASSERT_TRUE(service.copy_with_ttl("hunter2", ClipboardTtl{60, 0}));
    c.since(*clipboard, service);
    service.clear_pending_copy();
    EXPECT_EQ(clipboard->content(), c.left);
    // The copy is no longer pending: a second end clears nothing, not even the same text copied again.
    clipboard->other_program_copies("hunter2");
    // The text equals the old secret, so it would be cleared here if the service still remembered
    // that copy.
    service.clear_pending_copy();
    EXPECT_EQ(clipboard->content(), "hunter2");
  }
}

// The throw from the first write is caught, and after it both kinds of copy must be refused before
// they reach the desktop. The write count therefore stays at 1, the one that threw, and the child
// exits with 0 only if all of this holds.
TEST(ClipboardServiceDeathTest, APoisonedLockAnswersClipboardFailureFromThenOn) {
  // This style runs the test program anew for the child instead of continuing from a bare fork,
  // which matters in a process that has started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The lock is process-wide and stays poisoned: prove it in a child process of its own.
  EXPECT_EXIT(
      {
        auto clipboard = std::make_shared<RecordingClipboardAccess>();
        ClipboardService service(clipboard);
        clipboard->throw_once("write");
        try {
          (void)service.copy_with_ttl("hunter2", millis(10));
        } catch (const std::exception&) {
        }
        const bool refused = code_of(service.copy("x")) == "CLIPBOARD_FAILURE" &&
                             code_of(service.copy_with_ttl("x", millis(10))) == "CLIPBOARD_FAILURE";
        std::exit(refused && clipboard->count("write") == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillora
