// The secret clipboard on the real GTK clipboard of a private X display, read back with xclip as
// another program would.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "infrastructure/clipboard/clipboard_service.hpp"
#include "infrastructure/clipboard/gtk_clipboard_access.hpp"
#include "infrastructure/main_thread/gtk_display_session.hpp"
#include "infrastructure/result_code.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::code_of;
using testing::GtkDisplaySession;
using testing::GtkTestApp;
using testing::xclip_copy;
using testing::xclip_read;

ClipboardTtl millis(std::uint32_t ms) { return ClipboardTtl{0, ms * 1'000'000u}; }

// The read that first found the clipboard empty: when it was asked for and when it answered. The
// clearing came before the answer. Starting xclip can take seconds on a loaded machine, so how late
// a clearing came is judged by the asking, which on a quiet machine is as close.
struct SeenEmpty {
  Clock::time_point asked;
  Clock::time_point answered;
};

// Polls until the clipboard holds nothing; the read that first saw it so, or nothing.
std::optional<SeenEmpty> wait_until_empty(Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const auto asked = Clock::now();
    if (!xclip_read()) return SeenEmpty{asked, Clock::now()};
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    session_ = GtkDisplaySession::get(why);
    ASSERT_NE(session_, nullptr) << why;
    app_.emplace(*session_);
    service_.emplace(*app_);
  }

  GtkDisplaySession* session_ = nullptr;
  std::optional<GtkTestApp> app_;
  std::optional<ClipboardService> service_;
};

TEST_F(GtkClipboardTest, ACopyIsMarkedSecretAndClearedOnTime) {
  // What a copy offers is read while the copy is surely still there: each read starts xclip, and
  // four of them outlast a short time to live on a busy machine.
  ASSERT_EQ(code_of(service_->copy_with_ttl("s3cr3t-ü", millis(60'000))), "ok");
  EXPECT_EQ(xclip_read(), "s3cr3t-ü");
  EXPECT_EQ(xclip_read("UTF8_STRING"), "s3cr3t-ü");
  EXPECT_EQ(xclip_read("x-kde-passwordManagerHint"), "secret");
  const auto targets = xclip_read("TARGETS");
  ASSERT_TRUE(targets);
  EXPECT_NE(targets->find("x-kde-passwordManagerHint"), std::string::npos);

  const auto copied = Clock::now();
  ASSERT_EQ(code_of(service_->copy_with_ttl("s3cr3t-ü", millis(1500))), "ok");
  const auto emptied = wait_until_empty(10s);
  ASSERT_TRUE(emptied);
  EXPECT_GE(emptied->answered - copied, 1500ms);
}

// Copy A for 100 ms, then B 50 ms later: A's clearing must leave B alone, and B goes at about
// 150 ms. A machine too busy to look between those two moments tries again, then on a longer
// scale of the same times: a sanitizer build on a loaded machine may take over half a second to
// start xclip and read.
TEST_F(GtkClipboardTest, AnEarlierCopysClearingLeavesALaterCopyAlone) {
  for (const int scale : {1, 1, 1, 4, 4, 10, 10, 30}) {
    const auto unit = std::chrono::milliseconds(scale);
    ASSERT_TRUE(wait_until_empty(10s));
    const auto start = Clock::now();
    ASSERT_EQ(code_of(service_->copy_with_ttl("secret-A", millis(100 * scale))), "ok");
    std::this_thread::sleep_until(start + 50 * unit);
    ASSERT_EQ(code_of(service_->copy_with_ttl("secret-B", millis(100 * scale))), "ok");
    const auto b_copied = Clock::now();
    std::this_thread::sleep_until(start + 110 * unit);  // A's clearing is due at 100
    const auto seen = xclip_read();
    const auto looked = Clock::now();
    const auto emptied = wait_until_empty(10s);
    ASSERT_TRUE(emptied);
    // Whenever it was seen, the clipboard may not be empty before B's own time has passed: an
    // early clearing by A would show here.
    EXPECT_GE(emptied->answered - b_copied, 100 * unit);
    if (looked >= b_copied + 100 * unit) continue;  // B's clearing may have come before the look
    EXPECT_EQ(seen, "secret-B") << "at scale " << scale;
    EXPECT_GE(emptied->answered - start, 150 * unit);
    EXPECT_LT(emptied->asked - start, 150 * unit + 2s);
    return;
  }
  FAIL() << "the machine was never quiet enough to look between the two clearings";
}

TEST_F(GtkClipboardTest, TextCopiedByAnotherProgramIsNotCleared) {
  ASSERT_TRUE(service_->copy_with_ttl("secret-C", millis(500)));
  xclip_copy("someone else's text");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(xclip_read(), "someone else's text");
}

TEST_F(GtkClipboardTest, TheSameTextCopiedByAnotherProgramIsStillCleared) {
  ASSERT_TRUE(service_->copy_with_ttl("secret-D", millis(1000)));
  xclip_copy("secret-D");
  EXPECT_EQ(xclip_read(), "secret-D");
  EXPECT_TRUE(wait_until_empty(5s));
}

TEST_F(GtkClipboardTest, TheProgramEndingClearsASecretItStillOwns) {
  ASSERT_TRUE(service_->copy_with_ttl("secret-E", ClipboardTtl{60, 0}));
  EXPECT_EQ(xclip_read(), "secret-E");
  // The application's end: its main loop has stopped taking work; the end step runs on its thread.
  app_->stop();
  session_->run([&] { service_->clear_owned_secret_at_exit(); });
  EXPECT_EQ(xclip_read(), std::nullopt);
  // Once ended, the adapter no longer touches the desktop.
  GtkClipboardAccess closed(*app_);
  closed.close();
  EXPECT_FALSE(closed.write("late"));
}

}  // namespace
}  // namespace quillora
