#include "platform/idle_memory_release.hpp"

#include <malloc.h>

#include <utility>

namespace quillora {

IdleMemoryRelease::IdleMemoryRelease(std::chrono::milliseconds quiet_period, std::function<void()> release)
    : quiet_period_(quiet_period), release_(std::move(release)) {
  if (!release_) release_ = [] { malloc_trim(0); };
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
