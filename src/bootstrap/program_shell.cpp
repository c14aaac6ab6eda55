#include "bootstrap/program_shell.hpp"

#include "bootstrap/spotlight_window.hpp"
#include "infrastructure/storage/data_folder.hpp"
#include "platform/startup_trace.hpp"

namespace quillora {

namespace {
constexpr std::string_view kShortcutFailurePrefix = "Quillora could not register Ctrl+Shift+Space as a global shortcut: ";
}  // namespace

ProgramShell::ProgramShell(StartupServices services)
    : services_(std::move(services)), dispatcher_(std::make_shared<CommandDispatcher>()) {}

std::expected<void, std::string> ProgramShell::setup_app(AppHandle& app) {
  auto data_dir = resolve_data_dir(*services_.environment);
  if (!data_dir) return std::unexpected(data_dir.error().describe());

  auto composed = services_.compose(*data_dir, app);
  if (!composed) return std::unexpected(composed.error().describe());
  composed_ = std::move(*composed);
  dispatcher_->manage(composed_.state);
  exit_.emplace(app, [state = composed_.state] { state->vault_service->lock_on_exit(); });
  trace_startup_step("services composed");

  if (auto built = app.create_window(spotlight_window_attributes()); !built) {
    return std::unexpected(built.error().reason);
  }
  if (auto centred = app.center_window(kSpotlightWindowLabel); !centred) {
    return std::unexpected(centred.error().reason);
  }
  trace_startup_step("spotlight window made");

  shortcuts_ = services_.make_global_shortcuts(
      [this, &app](const Shortcut& shortcut, ShortcutState state, UserAction action) {
        on_shortcut(app, shortcut, state, action);
      });
  if (!shortcuts_) return std::unexpected(std::string("the global-shortcut service could not be started"));
  if (auto registered = shortcuts_->register_shortcut(spotlight_shortcut()); !registered) {
    services_.print_error_line(std::string(kShortcutFailurePrefix) + registered.error());
  }
  trace_startup_step("global shortcut registered");
  return {};
}

void ProgramShell::on_shortcut(AppHandle& app, const Shortcut& shortcut, ShortcutState state, UserAction action) {
  // Once the way out has begun, `spotlight` stays hidden until it is destroyed.
  if (closing()) return;
  on_spotlight_shortcut(app, shortcut, state, action);
}

void ProgramShell::on_window_close_requested(std::string_view label) {
  if (exit_) exit_->on_close_requested(label);
}

void ProgramShell::on_session_end() {
  if (exit_) exit_->on_session_end();
}

void ProgramShell::on_web_process_ended(AppHandle& app, AppHandle::Task reload_pages) {
  if (closing()) return;
  // At once: until it goes, the quick-search window shows what its page last drew (names and user
  // names of a vault about to be locked), and the page behind it is gone.
  (void)app.hide_window(kSpotlightWindowLabel);
  if (!composed_.state) {  // before setup: no vault to lock
    reload_pages();
    return;
  }
  app.spawn_urgent([service = composed_.state->vault_service, reload = std::move(reload_pages)]() mutable {
    try {
      // Nobody waits for the answer: its page is gone. A backup that failed shows only there, and a
      // poisoned session lock still ends the session.
      (void)service->lock_vault();
    } catch (...) {
      // A fatal failure inside the lock (the random source, say) poisons the session lock; the
      // pages must come back all the same.
    }
    reload();
  });
}

void ProgramShell::after_main_loop() {
  shortcuts_.reset();
  if (composed_.after_main_loop) composed_.after_main_loop();
}

}  // namespace quillora
