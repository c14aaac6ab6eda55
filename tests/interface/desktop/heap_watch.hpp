#pragma once
// A watch over the heap for tests that prove secrets are wiped: a program linked with heap_watch.cpp
// has its global allocation functions replaced, so that the blocks allocated while noting is on are
// remembered, and whether each held only zeros when it was freed.
//
// Thread safety: every function may be called from any thread; the allocation functions take one
// mutex and never allocate.

#include <cstddef>
#include <functional>
#include <string_view>

namespace quillora::testing::heap_watch {

// Forgets every noted block and starts noting new ones.
void start_noting();
// Stops noting; false when more blocks were allocated than the watch can remember.
bool stop_noting();

struct NotedBlock {
  std::size_t index;  // the block's number for is_live and was_clean
  const void* data;
  std::size_t size;
};
// Calls `visit` for every noted block alive when the call began. A block's bytes may be read as long
// as nothing frees it meanwhile.
void for_each_live(const std::function<void(const NotedBlock&)>& visit);

bool is_live(std::size_t index);
// Whether the block held only zeros when it was freed (false while it lives).
bool was_clean(std::size_t index);

}  // namespace quillora::testing::heap_watch
