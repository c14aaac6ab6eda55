#include "bootstrap/session_end_signals.hpp"

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace quillora {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Runs the default main loop until `count` signals have been handled or five seconds pass.
std::vector<int> serve_signals(const std::vector<int>& seen, std::size_t count) {
  struct Wait {
    const std::vector<int>* seen;
    std::size_t count;
    GMainLoop* loop;
    bool timed_out = false;
  } wait{&seen, count, g_main_loop_new(nullptr, FALSE)};
  const guint timeout = g_timeout_add_seconds(
      5,
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        wait->timed_out = true;
        g_main_loop_quit(wait->loop);
        return G_SOURCE_REMOVE;
      },
      &wait);
  const guint poll = g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        const auto* wait = static_cast<Wait*>(data);
        if (wait->seen->size() >= wait->count) g_main_loop_quit(wait->loop);
        return G_SOURCE_CONTINUE;
      },
      &wait);
  g_main_loop_run(wait.loop);
  g_source_remove(poll);
  if (!wait.timed_out) g_source_remove(timeout);
  g_main_loop_unref(wait.loop);
  return seen;
}

TEST(SessionEndSignals, TermIntAndHupReachTheHandlerOnTheMainLoopAndEndNothing) {
  std::vector<int> seen;
  const SessionEndSignals signals([&seen](int signal_number) { seen.push_back(signal_number); });

  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_EQ(std::raise(SIGHUP), 0);
  EXPECT_THAT(seen, IsEmpty()) << "nothing runs inside the signal handler";

  EXPECT_THAT(serve_signals(seen, 3), UnorderedElementsAre(SIGTERM, SIGINT, SIGHUP));

  // A second signal, while the program is on its way out, is heard again instead of killing it.
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_THAT(serve_signals(seen, 4), UnorderedElementsAre(SIGTERM, SIGINT, SIGHUP, SIGTERM));
}

}  // namespace
}  // namespace quillora
