#pragma once
// The dispatcher over a VaultService on in-memory fakes, driven through a RecordingAppHandle: a call
// is dispatched, its queued job run on the test's thread, and its one answer returned.

#include <memory>
#include <string>
#include <string_view>

#include "fakes/fake_app_settings_store.hpp"
#include "fakes/vault_service_fixture.hpp"
#include "infrastructure/crypto/secure_password_generator.hpp"
#include "interface/desktop/command_dispatcher.hpp"
#include "interface/desktop/recording_app_handle.hpp"
#include "platform/recording_reply_sink.hpp"

namespace quillora::testing {

struct CallAnswer {
  bool handled = false;   // the dispatcher took the call
  bool answered = false;  // exactly one answer arrived
  bool ok = false;
  std::string json;  // the answer's or the failure's JSON value
};

class DispatcherHarness {
 public:
  DispatcherHarness() {
    // The fixture owns the service; the state only points at it.
    state->vault_service = std::shared_ptr<VaultService>(std::shared_ptr<void>(), &vault.service);
    state->password_generator = std::make_shared<SecurePasswordGenerator>(random);
    state->app_settings = std::make_shared<AppSettingsService>(settings_store, AppSettings{});
    dispatcher.manage(state);
  }

  // Dispatches one call, runs its job (if any) and collects its answer.
  CallAnswer call(std::string_view name, std::string_view arguments_json = "{}", std::string_view window = "main") {
    const std::uint64_t id = ++next_id_;
    CommandCall command{std::string(name), SecretString(arguments_json), std::string(window)};
    CallAnswer answer;
    {
      CommandResponder responder(sink, id);
      answer.handled = dispatcher.handle(command, responder, app);
      if (!answer.handled) return answer;
    }
    app.run_jobs();
    std::size_t count = 0;
    for (const auto& delivered : sink->answers()) {
      if (delivered.call_id != id) continue;
      ++count;
      answer.ok = delivered.outcome == CommandOutcome::Success;
      answer.json = delivered.json;
    }
    answer.answered = count == 1;
    return answer;
  }

  VaultServiceFixture vault;
  SystemRandomSource random;
  std::shared_ptr<FakeAppSettingsStore> settings_store = std::make_shared<FakeAppSettingsStore>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandDispatcher dispatcher;
  RecordingAppHandle app;
  std::shared_ptr<RecordingReplySink> sink = std::make_shared<RecordingReplySink>();

 private:
  std::uint64_t next_id_ = 0;
};

}  // namespace quillora::testing
