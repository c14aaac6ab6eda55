/*
 * Drives one DetachableAppHandle wrapped round a recording shell, first attached and then
 * detached. While attached, calls reach the shell, whose log and queues show them. After detach()
 * the shell still exists with its window, yet nothing more reaches it: work is destroyed, and
 * window calls return false or an error.
 */
#include "bootstrap/detachable_app_handle.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "bootstrap/startup_app_handle.hpp"

namespace quillora {
namespace {

using ::testing::ElementsAre;
using testing::StartupAppHandle;

TEST(DetachableAppHandle, ForwardsUntilDetachedThenDropsEverything) {
  StartupAppHandle shell;
  shell.add_window("main");
  DetachableAppHandle handle(shell);

  bool posted_ran = false;
  handle.post_to_main([&] { posted_ran = true; });
  handle.spawn_blocking([] {});
  handle.emit_to_all("quillora://vault-external-change", "\"oneDrive\"");
  EXPECT_TRUE(handle.has_window("main"));
  EXPECT_TRUE(handle.show_window("main", UserAction{}));
  shell.run_posted();
  EXPECT_TRUE(posted_ran);
  EXPECT_THAT(shell.log(), ElementsAre("spawn job", "emit quillora://vault-external-change \"oneDrive\"", "show main"));

  handle.detach();
  shell.clear_log();
  // Work handed over after the detach is destroyed unrun, so whoever waits on it sees it dropped.
  auto dropped = std::make_shared<int>(0);
  // The closure becomes the sole owner of the int, so an expired pointer right after the call
  // proves that the closure was destroyed there and not kept in a queue.
  std::weak_ptr<int> watch = dropped;
  handle.post_to_main([keep = std::move(dropped)] { ADD_FAILURE() << "ran after the detach"; });
  EXPECT_TRUE(watch.expired());
  handle.spawn_blocking([] { ADD_FAILURE() << "ran after the detach"; });
  handle.emit_to_all("quillora://vault-external-change", "\"oneDrive\"");
  EXPECT_FALSE(handle.has_window("main"));
  for (const auto& result : {handle.create_window(WindowAttributes{}), handle.show_window("main", UserAction{}),
                             handle.hide_window("main"), handle.center_window("main"), handle.focus_window("main", UserAction{}),
                             handle.destroy_window("main"), handle.set_content_protection("main", false)}) {
    EXPECT_FALSE(result);
  }
  // Both queues are drained so that a closure wrongly forwarded after the detach would run and
  // reach its ADD_FAILURE.
  shell.run_posted();
  shell.run_jobs();
  EXPECT_TRUE(shell.log().empty());
}

}  // namespace
}  // namespace quillora
