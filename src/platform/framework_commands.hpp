#pragma once
// The shell's own commands that a page may call ("plugin:<module>|<name>"), checked against the
// configured permission set by the calling window's label. Only the commands the page uses exist:
// the app version, event listening and unlistening, and showing a window. Every other name, and
// every name in a window the set does not list, is refused.
// Thread safety: main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_config.hpp"
#include "platform/app_handle.hpp"
#include "platform/command_handler.hpp"
#include "platform/event_registry.hpp"

namespace quillora {

// The arguments a shell command may carry, read from the page's argument object.
struct FrameworkArgs {
  std::optional<std::string> event;
  std::optional<std::uint64_t> handler;   // the page's callback number
  std::optional<std::uint64_t> event_id;
  std::optional<std::string> label;       // a window label
};

struct FrameworkCall {
  std::string_view command;
  std::string_view window_label;  // the calling window
  std::uint64_t view_id = 0;      // the calling web view
  FrameworkArgs args;
};

struct FrameworkAnswer {
  CommandOutcome outcome = CommandOutcome::Success;
  std::string json;  // the answer, or the refusal as a JSON string
};

// What the shell commands need of the running application.
class FrameworkHost {
 public:
  virtual ~FrameworkHost() = default;
  // Shows window `label` because its page asked to.
  virtual WindowResult show_window_for_page(std::string_view label) = 0;
};

class FrameworkCommands {
 public:
  // All three must outlive this object.
  FrameworkCommands(const AppConfig& config, EventRegistry& events, FrameworkHost& host);

  // Whether `name` is in the shell's namespace (and so never reaches the program's handler).
  static bool is_framework_command(std::string_view name);

  FrameworkAnswer handle(const FrameworkCall& call);

 private:
  const AppConfig& config_;
  EventRegistry& events_;
  FrameworkHost& host_;
};

}  // namespace quillora
