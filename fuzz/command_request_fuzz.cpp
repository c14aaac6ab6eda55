// Feeds arbitrary bytes to the commands' request decoding, through the very handlers the dispatcher
// calls. The first byte picks the command from the table (modulo its length); the rest is the
// arguments' JSON text, as a page would send it. The application handle drops every job unrun, so
// a request that decodes is answered "BACKEND_TASK_FAILED" and one that does not is refused with
// its text; the tagged credential requests are also converted into their use-case inputs, which
// their jobs would do. The state holds a vault service on in-memory fakes, as the program's always
// holds one: what a handler asks of it before its job (a lock to watch, the lane of a consent
// prompt) is asked here too.
//
// Besides crashes and sanitizer reports it checks that every call is answered exactly once and
// that a refusal is a JSON string naming its command.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fakes/vault_service_fixture.hpp"
#include "fuzz_support.hpp"
#include "infrastructure/main_thread/app_handle_stub.hpp"
#include "interface/desktop/app_state.hpp"
#include "interface/desktop/command_road.hpp"
#include "interface/desktop/command_table.hpp"
#include "interface/desktop/dto/credential_requests.hpp"
#include "platform/command_handler.hpp"
#include "support/json/json_reader.hpp"

using namespace quillora;

namespace {

// Records the answers of one call.
class RecordingSink final : public ReplySink {
 public:
  void deliver(std::uint64_t, CommandOutcome outcome, SecretString json) override {
    ++answers;
    this->outcome = outcome;
    this->json = std::move(json);
  }

  int answers = 0;
  CommandOutcome outcome = CommandOutcome::Success;
  SecretString json;
};

// A desktop without windows whose blocking pool drops every job: nothing behind the decoding runs.
class DroppingAppHandle final : public testing::AppHandleStub {
 public:
  void post_to_main(Task) override {}
  void spawn_blocking(Task) override {}
};

void check_refusal(std::string_view command, const SecretString& json) {
  auto value = json::parse(json.view());
  if (!value) fuzz::fail("an answer is no JSON");
  const SecretString* text = value->if_string();
  if (text == nullptr) return;  // an ErrorObject
  if (text->view().find(command) == std::string_view::npos) fuzz::fail("a refusal does not name its command");
}

// What the jobs of the two tagged credential commands do first with their request.
void convert_credential_request(std::string_view command, const SecretString& arguments) {
  auto parsed = json::parse(arguments.view());
  if (!parsed) return;
  json::Value* request = parsed->find("request");
  if (request == nullptr) return;
  if (command == "create_credential") {
    if (auto decoded = dto::CreateCredentialRequest::decode(*request)) {
      (void)dto::into_create_credential_input(std::move(*decoded));  // only its crashes count
    }
  } else if (command == "update_credential") {
    if (auto decoded = dto::UpdateCredentialRequest::decode(*request)) {
      (void)dto::into_update_credential_input(std::move(*decoded));  // only its crashes count
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto table = command_table();
  const CommandEntry& entry = table[data[0] % table.size()];
  const SecretString arguments(fuzz::text_of(std::span<const std::uint8_t>(data + 1, size - 1)));

  static DroppingAppHandle app;
  static const auto vault = std::make_shared<testing::VaultServiceFixture>();
  static const AppState state{
      .vault_service = std::shared_ptr<VaultService>(vault, &vault->service), .password_generator = {}, .app_settings = {}};
  auto sink = std::make_shared<RecordingSink>();
  {
    CommandResponder responder(sink, 1);
    CommandRoad call(entry.name, arguments, responder, app, &state);
    entry.run(call);
  }
  if (sink->answers != 1) fuzz::fail("a call was not answered exactly once");
  if (sink->outcome == CommandOutcome::Failure) check_refusal(entry.name, sink->json);
  convert_credential_request(entry.name, arguments);
  return 0;
}
