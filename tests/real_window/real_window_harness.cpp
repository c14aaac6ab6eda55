// The desktop shell with the real embedded page and a few test-only commands, for the real-window
// tests. Built only with the tests; the shipped program has none of these commands.
//
//   test_echo          answers its argument object, from a job on the blocking pool
//   test_sleep         answers "slept" from a job that first sleeps two seconds
//   test_window_log    the windows shown so far and why, e.g. ["main:page"]
//   test_close_main    answers null, then closes the `main` window, which ends the program
//   test_emit          emits "quillora://test-event" to every page, with its argument object as the
//                      payload, from a job; then answers null
//
// Switches besides the shell's own (--automation):
//   --page PATH              the `main` window's page instead of index.html
//   --reveal-fallback-ms N   how long `main` waits for its page to show it
//   --no-page-files          serve an empty table, so every page load fails
//   --failing-setup          a setup hook that fails, so the start ends before any window shows

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/app_config.hpp"
#include "platform/desktop_application.hpp"
#include "platform/desktop_options.hpp"
#include "platform/embedded_assets.hpp"
#include "support/json_text.hpp"

namespace {

using namespace quillora;

std::string_view cause_name(WindowShowCause cause) {
  switch (cause) {
    case WindowShowCause::Program: return "program";
    case WindowShowCause::Page: return "page";
    case WindowShowCause::RevealFallback: return "fallback";
    case WindowShowCause::LoadFailed: return "load-failed";
  }
  return "unknown";
}

class TestCommands final : public CommandHandler {
 public:
  explicit TestCommands(const std::vector<std::string>& window_log) : window_log_(window_log) {}

  bool handle(CommandCall& call, CommandResponder& responder, AppHandle& app) override {
    if (call.name == "test_echo") {
      app.spawn_blocking([arguments = std::move(call.arguments_json), responder = std::move(responder)]() mutable {
        responder.resolve(std::move(arguments));
      });
      return true;
    }
    if (call.name == "test_sleep") {
      app.spawn_blocking([responder = std::move(responder)]() mutable {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        responder.resolve(SecretString("\"slept\""));
      });
      return true;
    }
    if (call.name == "test_emit") {
      app.spawn_blocking([&app, payload = std::string(call.arguments_json.view()),
                          responder = std::move(responder)]() mutable {
        app.emit_to_all("quillora://test-event", std::move(payload));
        responder.resolve(SecretString("null"));
      });
      return true;
    }
    if (call.name == "test_close_main") {
      responder.resolve(SecretString("null"));
      app.post_to_main([&app] { (void)app.destroy_window("main"); });
      return true;
    }
    if (call.name == "test_window_log") {
      // The log is the main thread's.
      app.post_to_main([this, responder = std::move(responder)]() mutable {
        SecretString json("[");
        for (std::size_t i = 0; i < window_log_.size(); ++i) {
          if (i > 0) json.append(",");
          append_json_string(json, window_log_[i]);
        }
        json.append("]");
        responder.resolve(std::move(json));
      });
      return true;
    }
    return false;
  }

 private:
  const std::vector<std::string>& window_log_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  const auto options = read_desktop_options(args);
  auto config = default_app_config();
  static const EmbeddedAssets no_page_files{};
  const EmbeddedAssets* assets = &embedded_page_assets();
  bool failing_setup = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view option = args[i];
    if (option == "--failing-setup") failing_setup = true;
    if (option == "--page" && i + 1 < args.size()) config.main_window.page = args[i + 1];
    if (option == "--no-page-files") assets = &no_page_files;
    if (option == "--reveal-fallback-ms" && i + 1 < args.size()) {
      config.main_window.reveal_fallback = std::chrono::milliseconds(std::atoi(args[i + 1]));
    }
  }
  if (!DesktopApplication::initialize_toolkit(config.identity, argc, argv)) return 1;

  std::vector<std::string> window_log;
  DesktopApplication app(std::move(config), *assets, options);
  app.set_show_observer([&window_log](std::string_view label, WindowShowCause cause) {
    window_log.push_back(std::string(label) + ":" + std::string(cause_name(cause)));
    std::fprintf(stderr, "shown %s\n", window_log.back().c_str());
  });
  app.set_command_handler(std::make_shared<TestCommands>(window_log));
  if (failing_setup) {
    app.set_setup_hook([](AppHandle&) -> std::expected<void, std::string> { return std::unexpected("asked to fail"); });
  }
  return app.run();
}
