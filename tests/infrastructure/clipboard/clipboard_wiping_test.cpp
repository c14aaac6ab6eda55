// The secret clipboard keeps a copy of the newest timed text only: each copy's own copy of its text is
// overwritten with zeros and released as soon as a later copy supersedes it or a session's end clears
// it, not when its time would have ended.
//
// This program watches the heap (heap_watch.hpp): the blocks allocated while a copy is made are
// noted, and those still alive afterwards that hold its text are the service's and the desktop's
// copies of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "infrastructure/clipboard/clipboard_service.hpp"
#include "infrastructure/clipboard/recording_clipboard_access.hpp"
#include "interface/desktop/heap_watch.hpp"

namespace quillora {
namespace {

namespace heap_watch = testing::heap_watch;

// Long enough to live on the heap and to be told apart from anything else there.
constexpr std::string_view kFirst = "first-copied-secret-text-4417-first-copied-secret-text";
constexpr std::string_view kSecond = "second-copied-secret-text-8812-second-copied-secret-text";

// The noted blocks alive now that hold `text`.
std::vector<std::size_t> blocks_holding(std::string_view text) {
  std::vector<std::size_t> found;
  heap_watch::for_each_live([&](const heap_watch::NotedBlock& block) {
    const auto* bytes = static_cast<const char*>(block.data);
    if (std::search(bytes, bytes + block.size, text.begin(), text.end()) != bytes + block.size) {
      found.push_back(block.index);
    }
  });
  return found;
}

// How many of `blocks` are still alive, or were freed without being wiped.
int kept_or_dirty(const std::vector<std::size_t>& blocks) {
  return static_cast<int>(std::count_if(blocks.begin(), blocks.end(), [](std::size_t index) {
    return heap_watch::is_live(index) || !heap_watch::was_clean(index);
  }));
}

TEST(ClipboardWipingTest, ACopysTextIsWipedWhenSupersededAndWhenTheSessionEnds) {
  auto desktop = std::make_shared<testing::RecordingClipboardAccess>();
  ClipboardService service(desktop);
  heap_watch::start_noting();

  ASSERT_TRUE(service.copy_with_ttl(kFirst, ClipboardTtl{60, 0}));
  const auto first = blocks_holding(kFirst);
  ASSERT_GE(first.size(), 2u);  // the service's own copy and the one on the desktop

  ASSERT_TRUE(service.copy_with_ttl(kSecond, ClipboardTtl{60, 0}));
  EXPECT_EQ(kept_or_dirty(first), 0);
  const auto second = blocks_holding(kSecond);
  ASSERT_GE(second.size(), 2u);

  service.clear_pending_copy();
  EXPECT_EQ(kept_or_dirty(second), 0);
  EXPECT_TRUE(heap_watch::stop_noting());
}

}  // namespace
}  // namespace quillora
