// The credential commands through the dispatcher, the real job pool and the real composition (vault
// cipher, vault file store with its atomic, flushed save) over a data folder on disk, with an open
// vault of 10,000 credentials:
//   - list_credentials: goal under 10 ms per call;
//   - create_credential (the seal of the whole vault and its atomic save, fsync included): goal under
//     60 ms per call. Each call adds one credential, so the vault grows by the number of iterations.
//
// The data folder is made under the temporary folder (TMPDIR): point TMPDIR at the disk to measure,
// since on a tmpfs fsync costs nothing. Both benchmarks share one vault, seeded once: created through
// the dispatcher, then filled by opening and sealing its file directly, then unlocked again.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bench_vaults.hpp"
#include "bootstrap/app_state.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "interface/desktop/command_dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "platform/job_runtime.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMasterPassword = "benchmark master password";
constexpr std::size_t kCredentials = 10'000;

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
    ok_ = outcome == CommandOutcome::Success;
    answer_ = std::move(json);
    answered_ = true;
    arrived_.notify_one();
  }
  // The answer's JSON on success, nothing on failure.
  std::optional<SecretString> wait() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [this] { return answered_; });
    answered_ = false;
    if (!ok_) return std::nullopt;
    return std::move(answer_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  bool answered_ = false;
  bool ok_ = false;
  SecretString answer_;
};

class Backend {
 public:
  Backend() {
    std::string pattern = (fs::temp_directory_path() / "quillora-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    data_dir_ = pattern;
    auto state = new_app_state(data_dir_, app_, linux_desktop_services(app_, data_dir_));
    if (!state) return;
    dispatcher_.manage(std::make_shared<const AppState>(std::move(*state)));

    const std::string password = std::string("[\"") + kMasterPassword + "\"]";
    if (!call("create_vault", password) || !call("lock_vault", "")) return;
    if (!seed()) return;
    ready_ = call("unlock_vault", password).has_value();
  }
  ~Backend() {
    std::error_code ignored;
    if (!data_dir_.empty()) fs::remove_all(data_dir_, ignored);
  }

  bool ready() const { return ready_; }

  // The answer of one call, or nothing when it failed.
  std::optional<SecretString> call(std::string_view name, std::string_view request_json) {
    SecretString arguments("{}");
    if (!request_json.empty()) {
      arguments = SecretString("{\"request\":");
      arguments.append(request_json);
      arguments.push_back('}');
    }
    CommandCall call{std::string(name), std::move(arguments), "main"};
    CommandResponder responder(sink_, ++next_id_);
    if (!dispatcher_.handle(call, responder, app_)) return std::nullopt;
    return sink_->wait();
  }

 private:
  // Fills the locked vault's file to kCredentials credentials, sealed under its own key.
  bool seed() {
    const fs::path file = data_dir_ / "vault.quillora";
    std::ifstream in(file, std::ios::binary);
    SealedFile sealed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    SystemRandomSource random;
    CryptoVaultCipher cipher(random);
    auto opened = cipher.open_with_password(sealed, kMasterPassword);
    if (!opened) return false;
    bench::fill_mixed_credentials(opened->vault, kCredentials);
    auto resealed = cipher.seal(opened->vault, opened->key);
    if (!resealed) return false;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(resealed->data()), static_cast<std::streamsize>(resealed->size()));
    return static_cast<bool>(out);
  }

  fs::path data_dir_;
  PoolOnlyApp app_;
  CommandDispatcher dispatcher_;
  std::shared_ptr<AwaitedAnswer> sink_ = std::make_shared<AwaitedAnswer>();
  std::uint64_t next_id_ = 0;
  bool ready_ = false;
};

Backend& backend() {
  static Backend shared;
  return shared;
}

void BM_ListCredentialsThroughTheDispatcher(benchmark::State& state) {
  Backend& b = backend();
  if (!b.ready()) {
    state.SkipWithError("could not prepare the vault");
    return;
  }
  for (auto _ : state) {
    auto answer = b.call("list_credentials", "");
    if (!answer) state.SkipWithError("list_credentials failed");
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_ListCredentialsThroughTheDispatcher)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CreateCredentialThroughTheDispatcher(benchmark::State& state) {
  Backend& b = backend();
  if (!b.ready()) {
    state.SkipWithError("could not prepare the vault");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    const std::string request = R"(["web","Nueva )" + std::to_string(++n) +
                                R"(","https://nueva.example.com","ana@example.com","Clave-Nueva-1!","",null,false])";
    auto answer = b.call("create_credential", request);
    if (!answer) state.SkipWithError("create_credential failed");
  }
}
BENCHMARK(BM_CreateCredentialThroughTheDispatcher)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
