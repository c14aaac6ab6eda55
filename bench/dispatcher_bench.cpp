// Sequential get_vault_status calls through the dispatcher and the real job pool, headless: the
// command road's own cost (dispatch, one job handed to a pool thread, the answer written and carried
// back). Goal: under 50 µs per call, over 10,000 calls.
//
// The service runs on the in-memory port fakes with an open vault, so the answer carries a session.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "fakes/vault_service_fixture.hpp"
#include "interface/desktop/command_dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "platform/job_runtime.hpp"

namespace quillora {
namespace {

// The parts of the desktop application a task command uses: the blocking pool. No windows.
class PoolOnlyApp final : public AppHandle {
 public:
  void post_to_main(Task task) override { task(); }
  void spawn_blocking(Task job) override { jobs_.spawn(std::move(job)); }
  void spawn_awaiting_person(Task job) override { jobs_.spawn_awaiting_person(std::move(job)); }
  void spawn_deriving_key(Task job) override { jobs_.spawn_deriving_key(std::move(job)); }
  void spawn_urgent(Task job) override { jobs_.spawn_urgent(std::move(job)); }
  void emit_to_all(std::string_view, std::string) override {}
  WindowResult create_window(const WindowAttributes&) override { return missing(); }
  bool has_window(std::string_view) const override { return false; }
  WindowResult show_window(std::string_view, UserAction) override { return missing(); }
  WindowResult hide_window(std::string_view) override { return missing(); }
  WindowResult center_window(std::string_view) override { return missing(); }
  WindowResult focus_window(std::string_view, UserAction) override { return missing(); }
  WindowResult destroy_window(std::string_view) override { return missing(); }
  WindowResult set_content_protection(std::string_view, bool) override { return missing(); }

 private:
  static WindowResult missing() { return std::unexpected(WindowError{"no windows here"}); }
  JobRuntime jobs_;
};

// Wakes the calling thread when the answer has come.
class AwaitedAnswer final : public ReplySink {
 public:
  void deliver(std::uint64_t, CommandOutcome outcome, SecretString json) override {
    std::lock_guard lock(mutex_);
    ok_ = outcome == CommandOutcome::Success && !json.empty();
    answered_ = true;
    arrived_.notify_one();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return answered_; });
    answered_ = false;
    return ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool answered_ = false;
  bool ok_ = false;
};

void BM_GetVaultStatusThroughTheDispatcher(benchmark::State& state) {
  testing::VaultServiceFixture vault;
  vault.create_unlocked();
  auto app_state = std::make_shared<AppState>();
  app_state->vault_service = std::shared_ptr<VaultService>(std::shared_ptr<void>(), &vault.service);
  CommandDispatcher dispatcher(app_state);
  PoolOnlyApp app;
  auto sink = std::make_shared<AwaitedAnswer>();

  std::uint64_t id = 0;
  for (auto _ : state) {
    CommandCall call{"get_vault_status", SecretString("{}"), "main"};
    CommandResponder responder(sink, ++id);
    dispatcher.handle(call, responder, app);
    if (!sink->wait()) state.SkipWithError("get_vault_status failed");
  }
}
BENCHMARK(BM_GetVaultStatusThroughTheDispatcher)->Iterations(10'000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillora
