#pragma once
// The program's side of the desktop shell: the setup hook, the close path and the global
// shortcut, around the command dispatcher.
//
// The setup hook composes the back end once the `main` window exists, hands the state to the
// dispatcher, builds the hidden `spotlight` window and registers Ctrl+Shift+Space. Nothing opens
// the vault: the program starts locked, and the page asks for the vault's state.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrap/exit_sequence.hpp"
#include "domain/app_error.hpp"
#include "infrastructure/storage/environment.hpp"
#include "interface/desktop/app_state.hpp"
#include "interface/desktop/command_dispatcher.hpp"
#include "platform/app_handle.hpp"
#include "platform/global_shortcut.hpp"

namespace quillora {

// The back end as composed for one run.
struct ComposedApp {
  std::shared_ptr<const AppState> state;
  // Runs on the main thread once the main loop has ended, before the shell goes away (the
  // adapters' last chance to let go of the desktop). May be empty.
  std::function<void()> after_main_loop;
};

// What start-up uses of the world, replaced in tests.
struct StartupServices {
  // The environment the data folder is found from.
  std::shared_ptr<const Environment> environment;
  // The composition root: builds every adapter and the services over the data folder.
  std::function<Result<ComposedApp>(const std::filesystem::path& data_dir, AppHandle& app)> compose;
  // The global-shortcut service, delivering to `handler`.
  std::function<std::unique_ptr<GlobalShortcuts>(GlobalShortcuts::Handler handler)> make_global_shortcuts;
  // Writes one line (given without its line feed) to the error stream.
  std::function<void(std::string_view line)> print_error_line;
};

// The program's side of the shell: the dispatcher, the setup hook, the close path and the
// shortcut. Thread safety: main thread only (dispatcher() may be taken from anywhere).
class ProgramShell {
 public:
  explicit ProgramShell(StartupServices services);
  ProgramShell(const ProgramShell&) = delete;
  ProgramShell& operator=(const ProgramShell&) = delete;

  // Registered with the shell before it runs; serves the commands once setup_app has run.
  const std::shared_ptr<CommandDispatcher>& dispatcher() const noexcept { return dispatcher_; }

  // The setup hook, once, after the `main` window exists: resolves the data folder, composes the
  // back end and hands it to the dispatcher, builds `spotlight` hidden and centres it, then
  // registers Ctrl+Shift+Space. A failure of any of these but the last ends start-up with its text
  // (an AppError's English description); a shortcut that cannot be registered prints one line and
  // the program runs on without it.
  std::expected<void, std::string> setup_app(AppHandle& app);

  // The shell's close-requested hook: the close of `main` starts the way out (exit_sequence.hpp).
  void on_window_close_requested(std::string_view label);
  // The end of the desktop session: the same way out. Ignored until the back end is composed.
  void on_session_end();
  // The shell's web-process-ended hook. The pages are gone and with them the inactivity lock and
  // the person's only way to lock: `spotlight` is hidden, and the vault is locked at once, exactly
  // as the lock command locks it, by an urgent job ahead of every call still queued (never on the
  // main thread, where a command's job holding the session may wait), and then the pages are loaded
  // again, so the person sees the sign-in screen.
  // On the way out nothing is done: the vault is being locked already, and no page is needed.
  void on_web_process_ended(AppHandle& app, AppHandle::Task reload_pages);
  // Once the main loop has ended, on the main thread: releases the shortcut and lets the composed
  // adapters let go of the desktop.
  void after_main_loop();

  bool closing() const noexcept { return exit_ && exit_->closing(); }

 private:
  void on_shortcut(AppHandle& app, const Shortcut& shortcut, ShortcutState state, UserAction action);

  StartupServices services_;
  std::shared_ptr<CommandDispatcher> dispatcher_;
  ComposedApp composed_;
  std::optional<ExitSequence> exit_;
  std::unique_ptr<GlobalShortcuts> shortcuts_;
};

}  // namespace quillora
