#include "interface/desktop/heap_watch.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "support/secret_memory.hpp"

namespace quillora::testing::heap_watch {

namespace {

struct Block {
  const void* data = nullptr;
  std::size_t size = 0;
  bool live = false;
  bool clean_at_free = false;
};

// Fixed storage: the allocation functions must not allocate.
constexpr std::size_t kMaxBlocks = 1 << 16;
Block g_blocks[kMaxBlocks];
std::size_t g_count = 0;
bool g_noting = false;
bool g_overflowed = false;
std::mutex g_mutex;

// Takes the address as a number: given a pointer to fresh, unwritten memory, g++ assumes the callee
// reads it and warns that the memory is uninitialised.
void note_allocation(std::uintptr_t address, std::size_t size) {
  std::lock_guard lock(g_mutex);
  if (!g_noting) return;
  if (g_count == kMaxBlocks) {
    g_overflowed = true;
    return;
  }
  g_blocks[g_count++] = Block{reinterpret_cast<const void*>(address), size, true, false};
}

void note_free(const void* data) {
  if (data == nullptr) return;
  std::lock_guard lock(g_mutex);
  for (std::size_t i = g_count; i-- > 0;) {
    Block& block = g_blocks[i];
    if (!block.live || block.data != data) continue;
    const auto* bytes = static_cast<const unsigned char*>(data);
    block.clean_at_free = std::all_of(bytes, bytes + block.size, [](unsigned char b) { return b == 0; });
    block.live = false;
    return;
  }
}

}  // namespace

void start_noting() {
  // A secret's block kept for reuse is neither allocated nor freed where this watch looks.
  secret_memory_detail::set_block_reuse(false);
  std::lock_guard lock(g_mutex);
  g_count = 0;
  g_overflowed = false;
  g_noting = true;
}

bool stop_noting() {
  std::lock_guard lock(g_mutex);
  g_noting = false;
  return !g_overflowed;
}

void for_each_live(const std::function<void(const NotedBlock&)>& visit) {
  // Copied out first, so that `visit` may allocate; noting is meant to be off by then.
  static NotedBlock live[kMaxBlocks];
  std::size_t count = 0;
  {
    std::lock_guard lock(g_mutex);
    for (std::size_t i = 0; i < g_count; ++i) {
      if (g_blocks[i].live) live[count++] = NotedBlock{i, g_blocks[i].data, g_blocks[i].size};
    }
  }
  for (std::size_t i = 0; i < count; ++i) visit(live[i]);
}

bool is_live(std::size_t index) {
  std::lock_guard lock(g_mutex);
  return g_blocks[index].live;
}

bool was_clean(std::size_t index) {
  std::lock_guard lock(g_mutex);
  return !g_blocks[index].live && g_blocks[index].clean_at_free;
}

}  // namespace quillora::testing::heap_watch

// The replaced allocation functions. The array and nothrow forms of the standard library call these.
void* operator new(std::size_t size) {
  void* data = std::malloc(size == 0 ? 1 : size);
  if (data == nullptr) throw std::bad_alloc();
  quillora::testing::heap_watch::note_allocation(reinterpret_cast<std::uintptr_t>(data), size);
  return data;
}

void operator delete(void* data) noexcept {
  quillora::testing::heap_watch::note_free(data);
  std::free(data);
}

void operator delete(void* data, std::size_t) noexcept {
  quillora::testing::heap_watch::note_free(data);
  std::free(data);
}
