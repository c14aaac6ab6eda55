#include "infrastructure/clipboard/clipboard_service.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "infrastructure/clipboard/gtk_clipboard_access.hpp"
#include "support/poisonable_mutex.hpp"

namespace quillora {
namespace {

struct ClipboardState {
  PoisonableMutex lock;
  std::atomic<std::uint64_t> generation{0};
  // The generation right after the newest copy_with_ttl's write; guarded by `lock`. Its clearing is
  // still due while the counter holds this value.
  std::uint64_t due_for_clearing = 0;
};

// Never destroyed: detached clearing threads may wake while the process ends.
ClipboardState& clipboard_state() {
  static ClipboardState* state = new ClipboardState();
  return *state;
}

AppError clipboard_failure() { return AppError(AppErrorKind::ClipboardFailure); }

// A time-to-live beyond any reasonable sleep is cut down rather than overflowing the clock.
std::chrono::nanoseconds sleep_time(ClipboardTtl ttl) {
  constexpr std::uint64_t kMaxSeconds = 100ULL * 365 * 24 * 3600;
  const auto seconds = static_cast<std::int64_t>(std::min(ttl.seconds, kMaxSeconds));
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(ttl.nanos);
}

struct ClipboardClearJob {
  std::shared_ptr<ClipboardAccess> access;
  ClipboardTtl ttl;
  std::uint64_t expected_generation;
  SecretString copied_text;
};

void clipboard_clear_thread(ClipboardClearJob job) {
  std::this_thread::sleep_for(sleep_time(job.ttl));
  ClipboardState& state = clipboard_state();
  auto guard = state.lock.lock();
  if (guard.poisoned() || state.generation.load() != job.expected_generation) return;
  if (job.access->clear_if_owned()) {
    state.generation.fetch_add(1);
    return;
  }
  // Another program holds the clipboard now; only the very same bytes are still our secret.
  const std::optional<SecretString> current = job.access->read_text();
  if (!current || !equal_constant_time(current->view(), job.copied_text.view())) return;
  if (state.generation.load() == job.expected_generation && job.access->clear()) state.generation.fetch_add(1);
}

}  // namespace

ClipboardService::ClipboardService(AppHandle& app) : ClipboardService(std::make_shared<GtkClipboardAccess>(app)) {}

ClipboardService::ClipboardService(std::shared_ptr<ClipboardAccess> access) : access_(std::move(access)) {}

Result<void> ClipboardService::copy(std::string_view text) {
  ClipboardState& state = clipboard_state();
  auto guard = state.lock.lock();
  if (guard.poisoned() || !access_->write(text)) return std::unexpected(clipboard_failure());
  state.generation.fetch_add(1);
  return {};
}

Result<void> ClipboardService::copy_with_ttl(std::string_view text, ClipboardTtl ttl) {
  ClipboardClearJob job{access_, ttl, 0, SecretString(text)};
  ClipboardState& state = clipboard_state();
  {
    auto guard = state.lock.lock();
    if (guard.poisoned() || !access_->write(text)) return std::unexpected(clipboard_failure());
    job.expected_generation = state.generation.fetch_add(1) + 1;
    state.due_for_clearing = job.expected_generation;
  }
  // A thread that cannot be started ends the job as a fatal failure; the text stays on the clipboard.
  std::thread(clipboard_clear_thread, std::move(job)).detach();
  return {};
}

void ClipboardService::clear_owned_secret_at_exit() {
  ClipboardState& state = clipboard_state();
  {
    auto guard = state.lock.lock();
    if (!guard.poisoned() && state.due_for_clearing != 0 && state.generation.load() == state.due_for_clearing &&
        access_->clear_if_owned_on_main_thread()) {
      state.generation.fetch_add(1);
    }
  }
  access_->close();
}

}  // namespace quillora
