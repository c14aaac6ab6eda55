#include "bootstrap/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "bootstrap/claim_refusal_text.hpp"
#include "bootstrap/context_thread.hpp"
#include "bootstrap/program_composition.hpp"
#include "bootstrap/session_end_signals.hpp"
#include "infrastructure/settings/app_settings_file_store.hpp"
#include "infrastructure/storage/data_folder.hpp"
#include "platform/app_config.hpp"
#include "platform/data_folder_claim.hpp"
#include "platform/desktop_application.hpp"
#include "platform/desktop_options.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/keybinder_global_shortcuts.hpp"
#include "platform/present_request_listener.hpp"
#include "platform/refusal_dialog.hpp"
#include "platform/startup_trace.hpp"

namespace quillora {

namespace {

void print_line_to_stderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The data folder this program runs on, held until nothing of the vault can be written any more
// (or until the process ends: its lock goes with it).
std::optional<DataFolderClaim> held_data_folder;

// The startup-notification id of the launcher that started this program, if any. Read before the
// toolkit comes up, which takes it out of the environment.
std::optional<std::string> launch_startup_id() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  if (id == nullptr || !is_valid_startup_id(id)) return std::nullopt;
  return std::string(id);
}

// The language of the app preferences in `data_dir`, which a refusal before any page is said in.
AppLanguage preferred_language(const std::filesystem::path& data_dir) {
  return AppSettingsFileStore(data_dir / kAppSettingsFileName, std::cerr).load().language;
}

// The program's own failures are said in English, and so is their dialog's button.
std::string failure_text(const std::exception& failure) {
  return std::string("error while running Quillora: ") + failure.what();
}

// Ends start-up before anything of the vault was written, saying why on the error stream and in a
// dialog. The folder goes first: a later start while the dialog waits for the person opens it,
// instead of waiting for this program and being refused in turn.
int stop_saying(std::string_view refusal, AppLanguage language = AppLanguage::En) {
  print_line_to_stderr(refusal);
  held_data_folder.reset();
  show_refusal_dialog(refusal, refusal_dialog_close_label(language));
  return 101;
}

// The program on its claimed folder: the desktop shell with the program's side, until the main
// loop has ended and every job that could still write the vault has finished. Gives the exit
// code, and in `refusal` why the program stopped when it has to tell the person in a dialog.
int run_on_claimed_folder(AppConfig config, const EmbeddedAssets& assets, const DesktopOptions& options,
                          StartupServices services, std::optional<std::string>& refusal) {
  // Declared first, so it goes last: while the shell winds down, a late signal finds nothing to do
  // instead of ending the process before its jobs have finished.
  ProgramShell* signal_target = nullptr;
  std::optional<SessionEndSignals> session_end;
  // The shell outlives the program's side, so adapters that reach the desktop through its handle
  // are gone before it is.
  std::optional<DesktopApplication> app;
  ProgramShell shell(std::move(services));
  try {
    app.emplace(std::move(config), assets, options);
  } catch (const std::exception& failure) {
    refusal = failure_text(failure);
    print_line_to_stderr(*refusal);
    return 101;
  }
  trace_startup_step("web context made");
  app->set_command_handler(shell.dispatcher());
  app->set_setup_hook([&shell](AppHandle& handle) { return shell.setup_app(handle); });
  app->set_close_requested_hook(
      [&shell](AppHandle&, std::string_view label) { shell.on_window_close_requested(label); });
  app->set_web_process_ended_hook(
      [&shell](AppHandle& handle, AppHandle::Task reload) { shell.on_web_process_ended(handle, std::move(reload)); });
  session_end.emplace([&signal_target](int) {
    if (signal_target != nullptr) signal_target->on_session_end();
  });
  signal_target = &shell;
  // Later starts on the folder are answered from the main loop: until the way out begins, each
  // brings `main` to the front; from then on they are told the program is closing, and wait.
  std::optional<PresentRequestListener> later_starts;
  later_starts.emplace(*held_data_folder, [&shell, &app](const std::optional<std::string>& startup_id) {
    return !shell.closing() && app->present_main_window(startup_id);
  });

  const int exit_code = app->run();
  later_starts.reset();
  held_data_folder->stop_listening();
  signal_target = nullptr;
  shell.after_main_loop();
  if (app->refusal() != nullptr) refusal = app->refusal();
  return exit_code;
}

}  // namespace

StartupServices system_startup_services() {
  return StartupServices{
      .environment = std::make_shared<SystemEnvironment>(),
      .compose = compose_program,
      .make_global_shortcuts = [](GlobalShortcuts::Handler handler) -> std::unique_ptr<GlobalShortcuts> {
        return std::make_unique<KeybinderGlobalShortcuts>(std::move(handler));
      },
      .print_error_line = print_line_to_stderr,
  };
}

int run(int argc, char** argv) {
  trace_startup_step("main entered");
  const auto options = read_desktop_options(std::span<char* const>(argv, static_cast<std::size_t>(argc)));

  // The configuration is built on a thread of its own with a generous stack, so its size never
  // depends on the main thread's limit.
  std::optional<AppConfig> config;
  const EmbeddedAssets* assets = nullptr;
  bool context_failed = false;
  const bool context_ran = run_on_thread_with_stack(kContextThreadStackBytes, [&]() noexcept {
    try {
      assets = &embedded_page_assets();
      config = default_app_config();
    } catch (...) {
      context_failed = true;
    }
  });
  if (!context_ran) {
    print_line_to_stderr("unable to create thread with 8MiB stack");
    return 101;
  }
  if (context_failed) {
    print_line_to_stderr("the generated application context panicked during creation");
    return 101;
  }

  trace_startup_step("page files and configuration ready");
  auto services = system_startup_services();
  // Before anything is built on it: a data folder that cannot be made or used (no home folder, a
  // read-only one, another user's, a file) would otherwise end start-up in the setup hook with the
  // storage failure's text alone, naming neither the folder nor why. Said once the toolkit is up.
  const auto data_dir = ready_data_dir(*services.environment);
  // One program per data folder, decided before this one opens a display or starts any process: a
  // start on a folder another program runs on brings that program's window to the front and ends.
  // A start for automation must run on the folder itself, so it only waits for one on its way out.
  std::optional<ClaimRefused> claim_refused;
  if (data_dir) {
    auto claimed = claim_data_folder(
        *data_dir, ClaimOptions{.startup_id = launch_startup_id(), .ask_running_program = !options.automation});
    if (std::holds_alternative<PresentedElsewhere>(claimed)) return 0;
    if (auto* refused = std::get_if<ClaimRefused>(&claimed)) {
      claim_refused = std::move(*refused);
    } else {
      held_data_folder.emplace(std::move(std::get<DataFolderClaim>(claimed)));
      trace_startup_step("data folder claimed");
    }
  }

  // A missing file of the program's own, say: said on the error stream and, for a person who
  // started the program from the desktop's menu, in a dialog too.
  try {
    if (!DesktopApplication::initialize_toolkit(config->identity, argc, argv)) {
      print_line_to_stderr("error while running Quillora: no display could be opened");
      return 101;
    }
  } catch (const std::exception& failure) {
    return stop_saying(failure_text(failure));
  }
  if (!data_dir) return stop_saying(failure_text(std::runtime_error(data_dir.error())));
  if (claim_refused) {
    const AppLanguage language = preferred_language(*data_dir);
    return stop_saying(claim_refusal_text(*claim_refused, language), language);
  }

  std::optional<std::string> refusal;
  const int exit_code = run_on_claimed_folder(std::move(*config), *assets, options, std::move(services), refusal);
  // The program's side is gone, and every job with it: a later start may have the folder while
  // the dialog waits for the person.
  held_data_folder.reset();
  if (refusal) show_refusal_dialog(*refusal, refusal_dialog_close_label(AppLanguage::En));
  return exit_code;
}

}  // namespace quillora
