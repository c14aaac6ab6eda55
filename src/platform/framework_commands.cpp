/*
 * Answers a page's call in one pass: the permission check, then a chain of comparisons on the full
 * command name, where a branch checks the arguments it requires before it touches the event
 * registry or the host. Results and refusals both leave as JSON text, told apart by the outcome. A
 * permitted name that matches no branch gets the same wording as one not permitted.
 */
#include "platform/framework_commands.hpp"

#include "support/json_text.hpp"

namespace quillora {
namespace {

// `json` must already be JSON text: it goes out as it is, while refusal quotes its plain text.
FrameworkAnswer success(std::string json) { return {CommandOutcome::Success, std::move(json)}; }

FrameworkAnswer refusal(std::string_view text) {
  FrameworkAnswer answer{CommandOutcome::Failure, {}};
  append_json_string(answer.json, text);
  return answer;
}

FrameworkAnswer missing_argument(std::string_view command, std::string_view key) {
  return refusal("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                 "`: command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace

FrameworkCommands::FrameworkCommands(const AppConfig& config, EventRegistry& events, FrameworkHost& host)
    : config_(config), events_(events), host_(host) {}

bool FrameworkCommands::is_framework_command(std::string_view name) { return name.starts_with("plugin:"); }

FrameworkAnswer FrameworkCommands::handle(const FrameworkCall& call) {
  // Comes before any argument is read, so a refused window gets the same answer whatever it
  // passed.
  if (!config_.permits(call.command, call.window_label)) {
    return refusal(std::string(call.command) + " not allowed on window \"" + std::string(call.window_label) + "\"");
  }
  const auto& args = call.args;

  if (call.command == "plugin:app|version") {
    std::string json;
    append_json_string(json, config_.identity.version);
    return success(std::move(json));
  }
  if (call.command == "plugin:event|listen") {
    if (!args.event || args.event->empty()) return missing_argument(call.command, "event");
    if (!args.handler) return missing_argument(call.command, "handler");
    return success(std::to_string(events_.listen(call.view_id, *args.event, *args.handler)));
  }
  if (call.command == "plugin:event|unlisten") {
    // Only a missing name is refused here; an empty one, which listen refuses, goes on to the
    // registry.
    if (!args.event) return missing_argument(call.command, "event");
    if (!args.event_id) return missing_argument(call.command, "eventId");
    // Ending a subscription that is already gone is not an error: the page's side is gone too.
    events_.unlisten(call.view_id, *args.event, *args.event_id);
    return success("null");
  }
  if (call.command == "plugin:window|show") {
    // Without a label, the calling window itself is shown.
    const std::string_view label = args.label ? std::string_view(*args.label) : call.window_label;
    if (auto shown = host_.show_window_for_page(label); !shown) {
      return refusal("window \"" + std::string(label) + "\" could not be shown: " + shown.error().reason);
    }
    return success("null");
  }
  // Permitted by the configuration but not provided by this shell.
  return refusal(std::string(call.command) + " not allowed on window \"" + std::string(call.window_label) + "\"");
}

}  // namespace quillora
