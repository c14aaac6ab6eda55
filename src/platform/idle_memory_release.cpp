#include "platform/idle_memory_release.hpp"

#include <malloc.h>

#include <utility>

namespace quillora {

namespace {

// Blocks from this size up get pages of their own from glibc, handed back when they are freed.
constexpr int kMallocOwnPagesFrom = 128 * 1024;

// glibc raises its threshold for giving a block pages of its own to the largest block freed so
// far, and its trim threshold to twice that. After a large answer (a 10,000-credential list is
// about 3 MB), the next ones are cut from a worker thread's arena, and what they free stays at
// the top of that arena, which malloc_trim never shrinks for any arena but the main one. A fixed
// threshold keeps large blocks out of the arenas and lets every arena shrink as blocks are freed.
void keep_large_blocks_out_of_the_arenas() {
  mallopt(M_MMAP_THRESHOLD, kMallocOwnPagesFrom);
}

}  // namespace

IdleMemoryRelease::IdleMemoryRelease(std::chrono::milliseconds quiet_period, std::function<void()> release)
    : quiet_period_(quiet_period), release_(std::move(release)) {
  if (!release_) {
    keep_large_blocks_out_of_the_arenas();
    release_ = [] { malloc_trim(0); };
  }
}

IdleMemoryRelease::~IdleMemoryRelease() {
  if (timer_ != 0) g_source_remove(timer_);
}

void IdleMemoryRelease::after_answer() {
  if (timer_ != 0) return;
  timer_ = g_timeout_add(static_cast<guint>(quiet_period_.count()), on_quiet, this);
}

gboolean IdleMemoryRelease::on_quiet(gpointer self) {
  auto* release = static_cast<IdleMemoryRelease*>(self);
  release->timer_ = 0;
  release->release_();
  return G_SOURCE_REMOVE;
}

}  // namespace quillora
