#pragma once
// The desktop shell: GTK 3 and WebKitGTK behind AppHandle.
//
// It serves the embedded page files under its own scheme with their content-security policy,
// builds the windows by label, carries every call of a page to exactly one answer (the shell's own
// commands itself, the program's through the registered CommandHandler), delivers events to the
// pages, and runs blocking jobs on a pool of a fixed number of workers (jobs that wait on the person
// apart from it). The main thread never waits for a job: answers and events are posted back to it.
// Thread safety: construct, configure and run on the main thread; AppHandle's promises hold.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_config.hpp"
#include "platform/app_handle.hpp"
#include "platform/command_handler.hpp"
#include "platform/desktop_options.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/event_registry.hpp"
#include "platform/framework_commands.hpp"
#include "platform/idle_memory_release.hpp"
#include "platform/job_runtime.hpp"
#include "platform/main_thread_queue.hpp"
#include "platform/network_shutoff.hpp"
#include "platform/page_server.hpp"
#include "platform/web_window.hpp"
#include "support/random_source.hpp"
#include "support/secret_memory.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitAutomationSession WebKitAutomationSession;

namespace quillora {

class PendingReplies;

class DesktopApplication final : public AppHandle, private FrameworkHost, private WebWindowOwner {
 public:
  // Runs once on the main thread after the `main` window exists, before the main loop. A failure
  // ends the program with exit code 101.
  using SetupHook = std::function<std::expected<void, std::string>(AppHandle& app)>;
  // A window is asked to close (the close goes on afterwards).
  using CloseRequestedHook = std::function<void(AppHandle& app, std::string_view label)>;
  // A window was shown, and why (diagnostics and tests).
  using ShowObserver = std::function<void(std::string_view label, WindowShowCause cause)>;
  // A web process ended while the program runs (a crash, a kill, its memory limit), taking the pages
  // of the windows it served with it. Called on the main thread, once for all those windows, and
  // never once the program is stopping. `reload_pages` loads their pages again: call it once, from
  // any thread, when the program is ready for them. After the third end within a minute, the pages
  // are not loaded again: `reload_pages` then ends the program, saying why.
  using WebProcessEndedHook = std::function<void(AppHandle& app, Task reload_pages)>;

  // Opens the display and reads the toolkit's own switches; every window of the program then
  // carries `identity`'s identifier as its class. False, after printing why, when no display can
  // be opened. Before that, prepares the environment of the processes WebKit will start, which
  // must happen while this process has one thread: the library that keeps them from looking up
  // host names, and the display named by its address (display_address.hpp). Throws
  // std::runtime_error, saying why, when that library cannot be preloaded (network_shutoff.hpp) or
  // the display cannot be named so.
  static bool initialize_toolkit(const AppIdentity& identity, int& argc, char**& argv);

  // Requires initialize_toolkit. `assets` must outlive the application. Throws std::runtime_error,
  // saying why, when the web-process extension is missing or no link to it can be made where its
  // path holds a '$' (network_shutoff.hpp), or when the home folder does not exist and cannot be
  // made.
  DesktopApplication(AppConfig config, const EmbeddedAssets& assets, DesktopOptions options);
  ~DesktopApplication() override;
  DesktopApplication(const DesktopApplication&) = delete;
  DesktopApplication& operator=(const DesktopApplication&) = delete;

  void set_command_handler(std::shared_ptr<CommandHandler> handler) { handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
  void set_close_requested_hook(CloseRequestedHook hook) { close_hook_ = std::move(hook); }
  void set_show_observer(ShowObserver observer) { show_observer_ = std::move(observer); }
  // Without a hook, the pages are loaded again at once.
  void set_web_process_ended_hook(WebProcessEndedHook hook) { web_process_ended_hook_ = std::move(hook); }

  // Builds the `main` window, runs the setup hook, then the main loop until the last window is
  // gone. Gives the exit code: 0, or 101 when setup failed, a web process could not be protected or
  // the web processes kept ending (the last two given by refusal() too). A launcher's startup
  // notification ends as the first window maps, or else as this returns.
  //
  // Start-up order: `main` starts loading its page first. A window made after it is built at once,
  // but its page waits until `main` has been shown (by its page, its reveal fallback or a failed
  // load), so the first page to paint does not share the machine with another web process
  // starting; a waiting window that is shown or focused first loads its page at that moment.
  // Once setup is done, a hidden `main` is realized (made but not shown) while its page loads.
  int run();

  // A later start on the program's data folder asks for `main` (data_folder_claim.hpp): it is shown
  // again if minimized, raised and focused (WebWindow::bring_to_front), weighed by the time of
  // `startup_id`'s launch. A `main` that its page has not shown yet is brought to the front as the
  // page shows it, never shown blank before. False once the program is stopping: nothing is shown.
  // Main thread only.
  bool present_main_window(std::optional<std::string> startup_id);

  // Why the program stopped, when a web process could not be protected or the web processes kept
  // ending: for the person, in a dialog (refusal_dialog.hpp) once the application is gone and with
  // it every job that could still write the vault. Null otherwise.
  const char* refusal() const noexcept { return refusal_; }

  // AppHandle
  void post_to_main(Task task) override;
  void spawn_blocking(Task job) override;
  void spawn_awaiting_person(Task job) override;
  void spawn_deriving_key(Task job) override;
  void spawn_urgent(Task job) override;
  void emit_to_all(std::string_view event, std::string payload_json) override;
  WindowResult create_window(const WindowAttributes& attributes) override;
  bool has_window(std::string_view label) const override;
  WindowResult show_window(std::string_view label, UserAction action) override;
  WindowResult hide_window(std::string_view label) override;
  WindowResult center_window(std::string_view label) override;
  WindowResult focus_window(std::string_view label, UserAction action) override;
  WindowResult destroy_window(std::string_view label) override;
  WindowResult set_content_protection(std::string_view label, bool enabled) override;

 private:
  // FrameworkHost
  WindowResult show_window_for_page(std::string_view label) override;
  // WebWindowOwner
  void on_script_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) override;
  void on_page_committed(WebWindow& window) override;
  void on_web_process_ended(WebWindow& window) override;
  void on_close_requested(WebWindow& window) override;
  void on_shown(WebWindow& window, WindowShowCause cause) override;
  void on_destroyed(WebWindow& window) override;

  // Off the main thread: reads one call's text and hands it on, with the handler's mark of its arrival.
  // `command` is what the head of the text named (read_call_command), or empty.
  void take_page_call(std::string_view text, std::string_view command, const std::string& label,
                      std::uint64_t view_id, std::uint64_t arrival_mark, CommandResponder& responder);

  static void on_scheme_request(WebKitURISchemeRequest* request, void* self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, void* self);
  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession* session, void* self);

  WebWindow* find_window(std::string_view label) const;
  // Sends `event` to the pages that listen to it; main thread only.
  void deliver_event(std::string_view event, std::string_view payload_json);
  // The view of an existing window, whose web process a new window joins; none before the first.
  WebKitWebView* web_process_to_share() const;
  void shutdown();
  // Ends the program because `window`'s web process, or the network process that serves it, is not
  // protected, saying `refusal`.
  void stop_with_open_web_process(WebWindow& window, const char* refusal);
  // Ends the program, saying `refusal` on the error stream and keeping it for refusal(). The first
  // refusal stands.
  void stop_refusing(const char* refusal);
  // Counts a web process that ended now; true when it is the third within a minute.
  bool web_processes_keep_ending();
  // Loads again the pages whose web process ended.
  void reload_ended_pages();

  bool holds_back_page(const WindowAttributes& attributes) const;
  void load_held_back_page(std::string_view label);
  void release_held_back_pages_when_idle();
  static gboolean on_release_held_back_pages(gpointer self);
  void realize_main_window_while_its_page_loads();

  AppConfig config_;
  DesktopOptions options_;
  SystemRandomSource random_;
  PageServer page_server_;
  SecretString invoke_key_;
  EventRegistry events_;
  FrameworkCommands framework_;
  std::shared_ptr<MainThreadQueue> main_queue_;
  // Freed memory goes back to the system a second after the pages' last answer.
  IdleMemoryRelease memory_release_{std::chrono::seconds(1)};
  std::shared_ptr<PendingReplies> replies_;
  // The proxy every connection of the context is sent to; held as long as the context may connect.
  ClosedLoopbackPort refused_proxy_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::uint64_t next_view_id_ = 1;
  bool shut_down_ = false;
  static constexpr int kExitRefused = 101;
  static constexpr const char* kOpenWebProcessRefusal =
      "Quillora stopped: its web process could not be protected from other programs (its extension did not "
      "load there).";
  static constexpr const char* kDumpableWebProcessRefusal =
      "Quillora stopped: its web process could not be protected from other programs (it could not keep its "
      "memory from them).";
  static constexpr const char* kNameLookingWebProcessRefusal =
      "Quillora stopped: its web process runs without the library that keeps it from looking up host names "
      "(the system's loader did not preload it there).";
  static constexpr const char* kNameLookingNetworkProcessRefusal =
      "Quillora stopped: its network process runs without the library that keeps it from looking up host "
      "names (the system's loader did not preload it there).";
  static constexpr const char* kCrashingWebProcessRefusal =
      "Quillora stopped: the process that shows its windows kept stopping (three times within a minute). Your "
      "vault is locked.";
  int exit_code_ = 0;
  const char* refusal_ = nullptr;
  // When the web processes ended unasked, the oldest first; only those of the last minute are kept.
  std::vector<std::chrono::steady_clock::time_point> web_process_ends_;
  // Labels of windows whose page waits for `main` to show; cleared for good once it has.
  std::vector<std::string> held_back_pages_;
  bool main_has_shown_ = false;
  // A later start asked for `main` before its page showed it: brought to the front as it shows, for
  // the launch of this startup id, if any.
  bool main_presentation_pending_ = false;
  std::optional<std::string> main_presentation_startup_id_;
  guint release_source_ = 0;
  // Labels of the windows whose web process ended, until their pages are loaded again.
  std::vector<std::string> ended_pages_;
  std::shared_ptr<CommandHandler> handler_;
  SetupHook setup_hook_;
  CloseRequestedHook close_hook_;
  ShowObserver show_observer_;
  WebProcessEndedHook web_process_ended_hook_;
  // Destroyed before everything but the call reader below: running jobs finish while everything they
  // may use still exists.
  JobRuntime jobs_;
  // Reads the pages' calls one at a time, in the order they were made, on a worker of its own: when
  // every worker of the pool waits (for a slow disk, say), calls are still read, and the shell's own
  // commands still answered. Destroyed before the pool it hands jobs to.
  JobRuntime page_calls_{1};
  // Reads the calls the handler reads ahead (CommandHandler::reads_ahead), apart from the others, so
  // that no call queued before one holds it up.
  JobRuntime calls_read_ahead_{1};
};

}  // namespace quillora
