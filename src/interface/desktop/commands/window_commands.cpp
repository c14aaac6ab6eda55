#include "interface/desktop/commands/window_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

namespace {

constexpr std::string_view kSpotlightWindow = "spotlight";
constexpr std::string_view kMainWindow = "main";

void resolve_null(CommandRoad& call) { call.responder().resolve(SecretString("null")); }

}  // namespace

// The page puts the quick-access window away; once it is gone there is nothing to hide.
void hide_spotlight_window(CommandRoad& call) {
  AppHandle& app = call.app();
  if (!app.has_window(kSpotlightWindow)) {
    resolve_null(call);
    return;
  }
  if (!app.hide_window(kSpotlightWindow)) {
    // The window's own reason is dropped: the page knows one failure of the window commands.
    reject_with_error(call.responder(), AppErrorKind::WindowProtectionFailure);
    return;
  }
  resolve_null(call);
}

// Always the main window, whichever window asks: the secrets are shown there.
void set_window_content_protection(CommandRoad& call) {
  auto request = call.take_request<dto::SetContentProtectionRequest>();
  if (!request) return;
  AppHandle& app = call.app();
  if (!app.has_window(kMainWindow) || !app.set_content_protection(kMainWindow, request->enabled)) {
    reject_with_error(call.responder(), AppErrorKind::WindowProtectionFailure);
    return;
  }
  resolve_null(call);
}

}  // namespace quillora::commands
