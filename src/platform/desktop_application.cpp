#include "platform/desktop_application.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/bridge_message.hpp"
#include "platform/bridge_script.hpp"
#include "platform/display_address.hpp"
#include "platform/drawing_environment.hpp"
#include "platform/engine_memory.hpp"
#include "platform/startup_trace.hpp"
#include "platform/web_process_extension.hpp"
#include "support/json/json_value_text.hpp"
#include "support/json_text.hpp"
#include "support/vector_registers.hpp"
#include "web_process/web_process_notice.hpp"

namespace quillora {

namespace {

// A gchar* from WebKit that may hold a secret (a call's text): wiped before it is freed.
class WipedGString {
 public:
  explicit WipedGString(gchar* text) : text_(text) {}
  WipedGString(WipedGString&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  WipedGString& operator=(WipedGString&&) = delete;
  WipedGString(const WipedGString&) = delete;
  WipedGString& operator=(const WipedGString&) = delete;
  ~WipedGString() {
    if (text_ != nullptr) {
      wipe(text_, std::char_traits<char>::length(text_));
      g_free(text_);
    }
  }
  std::string_view view() const { return text_ == nullptr ? std::string_view() : std::string_view(text_); }

 private:
  gchar* text_ = nullptr;
};

struct JscValueRef {
  JSCValue* value = nullptr;
  explicit JscValueRef(JSCValue* v) : value(v) {}
  JscValueRef(const JscValueRef&) = delete;
  JscValueRef& operator=(const JscValueRef&) = delete;
  ~JscValueRef() {
    if (value != nullptr) g_object_unref(value);
  }
};

// The length of a JavaScript string in UTF-16 units, read without copying its characters; nothing
// when it cannot be read. A UTF-8 text is never shorter in bytes than in UTF-16 units.
std::optional<double> string_length(JSCValue* text) {
  JscValueRef length(jsc_value_object_get_property(text, "length"));
  if (length.value == nullptr || !jsc_value_is_number(length.value)) return std::nullopt;
  return jsc_value_to_double(length.value);
}

std::optional<std::string> string_member(const json::Value& object, std::string_view name) {
  const json::Value* member = object.find(name);
  if (member == nullptr || member->if_string() == nullptr) return std::nullopt;
  return std::string(member->if_string()->view());
}

std::optional<std::uint64_t> count_member(const json::Value& object, std::string_view name) {
  const json::Value* member = object.find(name);
  if (member == nullptr || member->if_integer() == nullptr) return std::nullopt;
  const auto count = member->if_integer()->as<std::uint64_t>();
  if (!count || *count > 9007199254740991u) return std::nullopt;  // a page's numbers are exact up to 2^53 - 1
  return count;
}

SecretString json_string(std::string_view text) {
  SecretString json;
  append_json_string(json, text);
  return json;
}

SecretString fresh_invoke_key(RandomSource& random) {
  std::array<std::uint8_t, 32> bytes{};
  random.fill(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  SecretString key;
  key.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    key.push_back(hex[b >> 4]);
    key.push_back(hex[b & 0xF]);
  }
  wipe(bytes.data(), bytes.size());
  return key;
}

}  // namespace

// Replies the pages are waiting for, by call number. Answers may come from any thread; they are
// carried to the main thread, wrapped in the envelope the page's bridge reads, and returned there.
// Whether a reply is still waited for may be asked from any thread.
class PendingReplies final : public ReplySink, public std::enable_shared_from_this<PendingReplies> {
 public:
  // `answered` runs on the main thread after each answer has gone to its page.
  PendingReplies(std::weak_ptr<MainThreadQueue> queue, std::function<void()> answered)
      : queue_(std::move(queue)), answered_(std::move(answered)) {}
  ~PendingReplies() override { close(); }

  // Main thread. Keeps `reply`, a call of the page in view `view_id`, until its answer comes.
  std::uint64_t add(WebKitScriptMessageReply* reply, std::uint64_t view_id) {
    std::lock_guard lock(mutex_);
    const auto id = next_id_++;
    pending_.emplace(id, Pending{webkit_script_message_reply_ref(reply), view_id});
    return id;
  }

  void deliver(std::uint64_t call_id, CommandOutcome outcome, SecretString json) override {
    auto queue = queue_.lock();
    if (!queue) return;
    queue->post([self = shared_from_this(), call_id, outcome, json = std::move(json)]() mutable {
      self->complete(call_id, outcome, json);
    });
  }

  bool awaits(std::uint64_t call_id) const override {
    std::lock_guard lock(mutex_);
    return pending_.contains(call_id);
  }

  // Main thread. Lets go of every open reply without answering.
  void close() { release_where([](const Pending&) { return true; }); }

  // Main thread. Lets go of the open replies of view `view_id`, whose page has gone with its web
  // process: none of them can reach it, and the page loaded next must not inherit them. Their
  // commands are not run if they have not started (awaits answers false), and the answers of those
  // running find nothing.
  void forget_view(std::uint64_t view_id) {
    release_where([view_id](const Pending& pending) { return pending.view_id == view_id; });
  }

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    std::uint64_t view_id;
  };

  static void release(Pending& pending) {
    webkit_script_message_reply_unref(pending.reply);
  }

  template <class Predicate>
  void release_where(Predicate matches) {
    std::vector<Pending> released;
    {
      std::lock_guard lock(mutex_);
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (matches(it->second)) {
          released.push_back(it->second);
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& pending : released) release(pending);
  }

  void complete(std::uint64_t call_id, CommandOutcome outcome, const SecretString& json) {
    Pending pending{};
    {
      std::lock_guard lock(mutex_);
      const auto it = pending_.find(call_id);
      if (it == pending_.end()) return;
      pending = it->second;
      pending_.erase(it);
    }

    const SecretString envelope = bridge_answer_envelope(outcome, json.view());
    // A text, which the page's bridge parses, handed over as the reply's error message: it goes to
    // the page as it is, with no JavaScript value made of it here (a value would leave a copy of
    // every secret of the answer in this process's JavaScript heap, beyond our reach, and cost a
    // string of the engine's own for each answer, which a page's flood of calls would make the main
    // thread's slowest step).
    webkit_script_message_reply_return_error_message(pending.reply, envelope.c_str());
    release(pending);
    answered_();
  }

  std::weak_ptr<MainThreadQueue> queue_;
  std::function<void()> answered_;
  // Changed on the main thread only; read from any thread by awaits.
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_id_ = 1;
};

namespace {

struct QueueWake {
  std::weak_ptr<MainThreadQueue> queue;
};

gboolean run_main_queue(gpointer data) {
  if (auto queue = static_cast<QueueWake*>(data)->queue.lock()) queue->run_pending();
  return G_SOURCE_REMOVE;
}

void free_queue_wake(gpointer data) { delete static_cast<QueueWake*>(data); }

// The main loop's wait. Whatever the turns before it did with a secret (an answer handed to its page,
// a call's text read from its message, a copied password served to another program) leaves this
// thread's registers before it may sleep; a poll that returns at once is followed by more work.
gint clear_registers_then_poll(GPollFD* fds, guint count, gint timeout) {
  if (timeout != 0) clear_vector_registers();
  return g_poll(fds, count, timeout);
}

// The preload of the processes WebKit starts: made as the toolkit comes up, while the process has
// one thread, and kept until the program exits, since WebKit starts a web process again after one
// ends.
std::optional<ChildProcessPreload>& child_process_preload() {
  static std::optional<ChildProcessPreload> preload;
  return preload;
}

// Each path WebKit is asked to show in the web processes' sandbox is checked against the home
// folder, which it resolves for that, and a home folder that cannot be resolved (one that does not
// exist, as some service accounts and containers have) crashes it. Such a folder is made as the
// data folder below it would be; throws std::runtime_error when it cannot be.
void make_home_folder_resolvable() {
  const char* home = g_get_home_dir();
  const auto resolves = [home](std::error_code& error) { return !std::filesystem::canonical(home, error).empty(); };
  std::error_code error;
  if (resolves(error)) return;
  if (g_path_is_absolute(home)) {
    if (g_mkdir_with_parents(home, 0700) != 0) {
      error.assign(errno, std::generic_category());
    } else if (resolves(error)) {
      return;
    }
  }
  throw std::runtime_error(std::string("its home folder can be neither found nor made: ") + home + ": " +
                           error.message());
}

// Whether every network process WebKit runs for the program now has the name-lookup refusal loaded.
// The web processes check themselves (src/web_process/); a network process runs outside the sandbox,
// as the program's own child, whose memory map the program may read. It looks up what a page's hints
// name (dns-prefetch), past the proxy. WebKit starts it as the web context is given its proxy, and
// again, after it has ended, once a web process asks for it: one started since the last page
// committed is checked when the next one does.
bool network_processes_refuse_name_lookups() {
  const auto& preload = child_process_preload();
  if (!preload) return false;
  for (const pid_t process : network_processes()) {
    auto seen = preload->seen_in(process);
    // One that WebKit is starting just now has its preloads within milliseconds.
    for (int wait = 0; seen == PreloadSeen::NotYet && wait < 100; ++wait) {
      g_usleep(10'000);
      seen = preload->seen_in(process);
    }
    if (seen != PreloadSeen::Loaded && seen != PreloadSeen::Gone) return false;
  }
  return true;
}

}  // namespace

bool DesktopApplication::initialize_toolkit(const AppIdentity& identity, int& argc, char**& argv) {
  prefer_processor_drawing();
  keep_web_engine_lean();
  // The desktop ties a window to the program's launcher entry by its class (WM_CLASS on X11, the
  // application id on Wayland), so both name the application identifier. GTK would capitalise the
  // class's first letter, hence the explicit class once the toolkit is up. Named first, so that a
  // refusal below is shown under the program's name.
  g_set_prgname(identity.identifier.c_str());
  g_set_application_name(identity.product_name.c_str());
  child_process_preload().emplace(name_lookup_refusal_library());
  // The processes it starts may not look up the display's name.
  name_display_by_address();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Quillora could not open a display.\n");
    return false;
  }
  gdk_set_program_class(identity.identifier.c_str());
  g_main_context_set_poll_func(g_main_context_default(), clear_registers_then_poll);
  trace_startup_step("toolkit up");
  return true;
}

DesktopApplication::DesktopApplication(AppConfig config, const EmbeddedAssets& assets, DesktopOptions options)
    : config_(std::move(config)),
      options_(options),
      page_server_(assets, config_.content_security_policy, random_),
      invoke_key_(fresh_invoke_key(random_)),
      framework_(config_, events_, *this) {
  // The wake-up needs a weak pointer to the queue itself, which exists only once the queue does.
  auto holder = std::make_shared<std::weak_ptr<MainThreadQueue>>();
  main_queue_ = std::make_shared<MainThreadQueue>([holder]() {
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_queue, new QueueWake{*holder}, free_queue_wake);
  });
  *holder = main_queue_;
  replies_ = std::make_shared<PendingReplies>(main_queue_, [this] { memory_release_.after_answer(); });

  // Found before anything is made: without it the program does not start (it throws, naming the
  // file it looked for).
  std::string extension_folder = web_process_extension_folder();
  make_home_folder_resolvable();
  // WebKit loads it with dlopen, which reads a '$' in its path as the start of a name of the loader's.
  if (auto& preload = child_process_preload()) {
    extension_folder = preload->loadable_module_folder(extension_folder + "/" + kWebProcessExtensionFile);
  }
  // One context for every window. Ephemeral: the page keeps nothing between runs, so nothing of
  // it is written to disk. No cache: a page built into a newer program must never meet old files.
  context_ = new_ephemeral_web_context();
  // Our extension makes each web process undumpable before it makes any page, and keeps the bridge
  // to the main frame; a view whose process does not confirm the first never shows a page (see
  // on_page_committed).
  webkit_web_context_set_web_extensions_directory(context_, extension_folder.c_str());
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The page shows text from imported files: a renderer taken over by one must not reach the
  // user's files, processes or session. Only takes effect before the first web process starts.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  // The sandbox shows the web processes the system's library folders only: the library they are to
  // preload (and the link it may be reached through) must be shown where the build or the install
  // put it, or the loader leaves it out.
  if (const auto& preload = child_process_preload()) {
    for (const auto& path : preload->sandbox_paths()) {
      webkit_web_context_add_path_to_sandbox(context_, path.c_str(), TRUE);
    }
  }
  // The pages need no network, and a page's hints would reach it past the content policy.
  send_every_connection_to(context_, refused_proxy_.port());
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_scheme_request, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  const auto icon = assets.window_icon_rgba;
  if (icon.size() == static_cast<std::size_t>(kWindowIconSize * kWindowIconSize * 4)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, kWindowIconSize,
                                                 kWindowIconSize, kWindowIconSize * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }
}

DesktopApplication::~DesktopApplication() { shutdown(); }

void DesktopApplication::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  if (release_source_ != 0) {
    g_source_remove(release_source_);
    release_source_ = 0;
  }
  held_back_pages_.clear();
  main_queue_->close();
  replies_->close();
  windows_.clear();
  if (context_ != nullptr) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
    context_ = nullptr;
  }
}

int DesktopApplication::run() {
  // A launcher that started the program with startup notification shows that it is starting (a busy
  // pointer, a spinning entry) until the program says so: the toolkit does as the first window maps,
  // or else, for a start that ends before any has (its setup failed, it was ended while its page
  // loaded), this does on the way out.
  struct LaunchFeedbackEnd {
    ~LaunchFeedbackEnd() { gdk_notify_startup_complete(); }
  } launch_feedback_end;
  if (auto created = create_window(config_.main_window); !created) {
    std::fprintf(stderr, "Quillora could not build its main window: %s\n", created.error().reason.c_str());
    shutdown();
    return 101;
  }
  trace_startup_step("main window made");
  if (setup_hook_) {
    if (auto setup = setup_hook_(*this); !setup) {
      std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", setup.error().c_str());
      shutdown();
      return 101;
    }
  }
  trace_startup_step("setup done");
  realize_main_window_while_its_page_loads();
  trace_startup_step("main window realized, main loop next");
  if (!windows_.empty() && exit_code_ == 0) gtk_main();
  clear_vector_registers();  // the loop's last turn (after a lock on the way out) has no wait after it
  shutdown();
  return exit_code_;
}

bool DesktopApplication::present_main_window(std::optional<std::string> startup_id) {
  if (shut_down_ || exit_code_ != 0) return false;
  WebWindow* window = find_window(config_.main_window.label);
  if (window == nullptr) return false;
  if (!main_has_shown_) {
    main_presentation_pending_ = true;
    main_presentation_startup_id_ = std::move(startup_id);
    return true;
  }
  window->bring_to_front(startup_id);
  return true;
}

// ---- AppHandle

void DesktopApplication::post_to_main(Task task) { main_queue_->post(std::move(task)); }

void DesktopApplication::spawn_blocking(Task job) { jobs_.spawn(std::move(job)); }

void DesktopApplication::spawn_awaiting_person(Task job) { jobs_.spawn_awaiting_person(std::move(job)); }

void DesktopApplication::spawn_deriving_key(Task job) { jobs_.spawn_deriving_key(std::move(job)); }

void DesktopApplication::spawn_urgent(Task job) { jobs_.spawn_urgent(std::move(job)); }

void DesktopApplication::emit_to_all(std::string_view event, std::string payload_json) {
  if (!g_main_context_is_owner(g_main_context_default())) {
    post_to_main([this, event = std::string(event), payload = std::move(payload_json)] { deliver_event(event, payload); });
    return;
  }
  // At once: the page hears of it before any input the main loop passes on after this call (the
  // keys typed into a window just focused for the same press), since the engine hands both to the
  // page in the order they leave here.
  deliver_event(event, payload_json);
}

void DesktopApplication::deliver_event(std::string_view event, std::string_view payload_json) {
  for (const auto& [view_id, script] : events_.delivery_scripts(event, payload_json)) {
    for (const auto& [label, window] : windows_) {
      if (window->view_id() != view_id) continue;
      webkit_web_view_evaluate_javascript(window->web_view(), script.c_str(), static_cast<gssize>(script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

WindowResult DesktopApplication::create_window(const WindowAttributes& attributes) {
  if (shut_down_) return std::unexpected(WindowError{"the application has stopped"});
  if (attributes.label.empty()) return std::unexpected(WindowError{"a window needs a label"});
  if (windows_.contains(attributes.label)) {
    return std::unexpected(WindowError{"a window labelled \"" + attributes.label + "\" already exists"});
  }
  const auto script = bridge_user_script(invoke_key_.view(), attributes.label);
  WebWindow::Setup setup{
      .attributes = &attributes,
      .view_id = next_view_id_++,
      .context = context_,
      .bridge_script = &script,
      .controlled_by_automation = options_.automation,
      .shares_process_with = web_process_to_share(),
  };
  auto window = std::make_unique<WebWindow>(static_cast<WebWindowOwner&>(*this), setup);
  auto* raw = window.get();
  windows_.emplace(attributes.label, std::move(window));
  if (holds_back_page(attributes)) {
    held_back_pages_.push_back(attributes.label);
  } else {
    raw->load();
  }
  return {};
}

WebKitWebView* DesktopApplication::web_process_to_share() const {
  // Every window of the program shows the same embedded page: one web process holds the engine's
  // libraries, caches and heaps once instead of once per window.
  return windows_.empty() ? nullptr : windows_.begin()->second->web_view();
}

bool DesktopApplication::holds_back_page(const WindowAttributes& attributes) const {
  // A page loaded beside `main`'s competes with the one page the user is waiting for: the web
  // process parses, lays out and runs both, and without a shared process it would start a second
  // one (sandbox, libraries, script engine). So it waits until `main`'s page is up; `main`'s own
  // page never waits.
  return !main_has_shown_ && attributes.label != config_.main_window.label &&
         find_window(config_.main_window.label) != nullptr;
}

void DesktopApplication::load_held_back_page(std::string_view label) {
  const auto it = std::find(held_back_pages_.begin(), held_back_pages_.end(), label);
  if (it == held_back_pages_.end()) return;
  held_back_pages_.erase(it);
  if (auto* window = find_window(label)) window->load();
}

void DesktopApplication::release_held_back_pages_when_idle() {
  main_has_shown_ = true;
  if (held_back_pages_.empty() || release_source_ != 0) return;
  // Below the toolkit's own work (events, layout, drawing), which showing `main` has just queued.
  release_source_ = g_idle_add_full(G_PRIORITY_LOW, on_release_held_back_pages, this, nullptr);
}

gboolean DesktopApplication::on_release_held_back_pages(gpointer self) {
  auto* app = static_cast<DesktopApplication*>(self);
  app->release_source_ = 0;
  while (!app->held_back_pages_.empty()) app->load_held_back_page(std::string(app->held_back_pages_.front()));
  return G_SOURCE_REMOVE;
}

void DesktopApplication::realize_main_window_while_its_page_loads() {
  // The page shows `main` only once it has booted, and the first show of a window never realized
  // makes its X window and its view's drawing surfaces right then, between the page being ready
  // and its first paint. Here this thread would only wait: the web process is still starting, and
  // nothing it asks for can be served before the main loop runs, a few milliseconds from now.
  if (auto* window = find_window(config_.main_window.label); window != nullptr && !window->visible()) {
    window->realize();
  }
}

bool DesktopApplication::has_window(std::string_view label) const { return find_window(label) != nullptr; }

WebWindow* DesktopApplication::find_window(std::string_view label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

namespace {
WindowError no_window(std::string_view label) { return WindowError{"no window is labelled \"" + std::string(label) + "\""}; }
}  // namespace

WindowResult DesktopApplication::show_window(std::string_view label, UserAction action) {
  auto* window = find_window(label);
  if (window == nullptr) return std::unexpected(no_window(label));
  window->show(WindowShowCause::Program, action);
  return {};
}

WindowResult DesktopApplication::hide_window(std::string_view label) {
  auto* window = find_window(label);
  if (window == nullptr) return std::unexpected(no_window(label));
  window->hide();
  return {};
}

WindowResult DesktopApplication::center_window(std::string_view label) {
  auto* window = find_window(label);
  if (window == nullptr) return std::unexpected(no_window(label));
  window->center();
  return {};
}

WindowResult DesktopApplication::focus_window(std::string_view label, UserAction action) {
  auto* window = find_window(label);
  if (window == nullptr) return std::unexpected(no_window(label));
  load_held_back_page(label);  // focusing shows the window too
  window->focus(action);
  return {};
}

WindowResult DesktopApplication::destroy_window(std::string_view label) {
  auto* window = find_window(label);
  if (window == nullptr) return std::unexpected(no_window(label));
  window->destroy();
  return {};
}

WindowResult DesktopApplication::set_content_protection(std::string_view label, bool enabled) {
  if (find_window(label) == nullptr) return std::unexpected(no_window(label));
  if (enabled) return std::unexpected(WindowError{"this desktop cannot hide a window from screen capture"});
  return {};
}

// ---- FrameworkHost

WindowResult DesktopApplication::show_window_for_page(std::string_view label) {
  auto* window = find_window(label);
  if (window == nullptr) return std::unexpected(no_window(label));
  window->show(WindowShowCause::Page);
  return {};
}

// ---- WebWindowOwner

void DesktopApplication::on_script_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  const auto id = replies_->add(reply, window.view_id());
  CommandResponder responder(replies_, id);
  if (!window.web_process_protected()) {  // the program is stopping (on_page_committed)
    responder.reject(json_string(kRefusedCall));
    return;
  }

  // The sender check: a call counts only when it comes from one of the shell's own pages (and, read
  // below, carries this start's invoke key, which only those pages were given).
  const char* uri = webkit_web_view_get_uri(window.web_view());
  const std::string page_prefix = std::string(kPageScheme) + "://localhost/";
  if (uri == nullptr || !std::string_view(uri).starts_with(page_prefix) || !jsc_value_is_string(message)) {
    responder.reject(json_string(kRefusedCall));
    return;
  }
  if (const auto length = string_length(message); length && *length > static_cast<double>(kMaxBridgeMessageBytes)) {
    responder.reject(json_string(kRefusedTooLarge));
    return;
  }
  // The one copy of the call's text; reading it, which may take a while for a large request, and
  // everything after runs off the main thread, one call at a time in the order the pages made them.
  // Marked now, as the page made it: the handler tells by the mark what came after it (a lock).
  WipedGString text(jsc_value_to_string(message));
  const std::uint64_t arrival_mark = handler_ ? handler_->mark_arrival() : 0;
  // A call the handler reads ahead (the lock) goes past every call still waiting to be read, each of
  // which may take a while (a request of megabytes): only its head is looked at here.
  std::string command(read_call_command(text.view(), invoke_key_.view()).value_or(std::string_view()));
  JobRuntime& reader = !command.empty() && handler_ && handler_->reads_ahead(command) ? calls_read_ahead_ : page_calls_;
  reader.spawn([this, text = std::move(text), command = std::move(command), label = window.label(),
                view_id = window.view_id(), arrival_mark, responder = std::move(responder)]() mutable {
    take_page_call(text.view(), command, label, view_id, arrival_mark, responder);
  });
}

void DesktopApplication::take_page_call(std::string_view text, std::string_view command, const std::string& label,
                                        std::uint64_t view_id, std::uint64_t arrival_mark,
                                        CommandResponder& responder) {
  // Its page went with its web process while the call waited here: nobody takes the answer, and the
  // calls a dead page queued must not hold up the lock that followed its end.
  if (!responder.awaited()) return;
  // Nor must those the lock refuses anyway, each of which may take a while to read.
  if (!command.empty() && handler_ && handler_->refuses_unread(command, arrival_mark, responder)) return;
  auto message = read_bridge_message(text, invoke_key_.view());
  if (!message) {
    responder.reject(json_string(message.error()));
    return;
  }

  if (FrameworkCommands::is_framework_command(message->command)) {
    FrameworkArgs args;
    if (message->args.if_object() != nullptr) {
      args.event = string_member(message->args, "event");
      args.handler = count_member(message->args, "handler");
      args.event_id = count_member(message->args, "eventId");
      args.label = string_member(message->args, "label");
    }
    post_to_main([this, command = std::move(message->command), label, view_id, args = std::move(args),
                  responder = std::move(responder)]() mutable {
      const FrameworkCall call{.command = command, .window_label = label, .view_id = view_id, .args = std::move(args)};
      auto answer = framework_.handle(call);
      if (answer.outcome == CommandOutcome::Success) {
        responder.resolve(SecretString(answer.json));
      } else {
        responder.reject(SecretString(answer.json));
      }
    });
    return;
  }

  CommandCall call{.name = std::move(message->command), .arguments_json = json::to_json_text(message->args),
                   .window_label = label, .arrival_mark = arrival_mark};
  message->args = json::Value();  // its strings are wiped now rather than after the command
  if (handler_ && handler_->handle(call, responder, *this)) return;
  responder.reject(json_string("Command " + call.name + " not found"));
}

void DesktopApplication::on_page_committed(WebWindow& window) {
  events_.forget_view(window.view_id());
  if (!window.web_process_protected()) {
    const std::string& because = window.web_process_unprotected_because();
    stop_with_open_web_process(window, because == kWebProcessStaysDumpable ? kDumpableWebProcessRefusal
                                       : because == kWebProcessLooksUpNames ? kNameLookingWebProcessRefusal
                                                                             : kOpenWebProcessRefusal);
  } else if (!network_processes_refuse_name_lookups()) {
    stop_with_open_web_process(window, kNameLookingNetworkProcessRefusal);
  }
}

void DesktopApplication::stop_with_open_web_process(WebWindow& window, const char* refusal) {
  // The extension did not load into the view's web process, or could not protect it, or a process
  // that serves the page would look up the names the page gave it: another program of the same user
  // could read whatever the page would hold, or the names would carry it off. The process is ended
  // before it holds anything (no call of its page is served, and the page never showed its window),
  // and the program ends, saying why; stopping first, so that the end is not taken for a crash.
  stop_refusing(refusal);
  window.end_web_process();
}

void DesktopApplication::stop_refusing(const char* refusal) {
  if (exit_code_ != 0) return;
  exit_code_ = kExitRefused;
  refusal_ = refusal;
  std::fprintf(stderr, "%s\n", refusal);
  if (gtk_main_level() > 0) gtk_main_quit();
}

bool DesktopApplication::web_processes_keep_ending() {
  constexpr auto kWithin = std::chrono::minutes(1);
  constexpr std::size_t kEndsBeforeGivingUp = 3;
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(web_process_ends_, [&](const auto& ended) { return now - ended >= kWithin; });
  web_process_ends_.push_back(now);
  return web_process_ends_.size() >= kEndsBeforeGivingUp;
}

void DesktopApplication::on_web_process_ended(WebWindow& window) {
  events_.forget_view(window.view_id());
  replies_->forget_view(window.view_id());
  // The program's own stop ends a web process itself (stop_with_open_web_process), for good.
  if (shut_down_ || exit_code_ != 0) return;
  // However it ended, before its page said it was protected or after, a process that ends is a
  // crash: what ended it (a kill, its memory limit, a fault) may not come again, and a refusal here
  // would take the program from the person for what may be one crash. Only a live process that
  // shows a page without saying it is protected is refused (on_page_committed).
  const bool first = ended_pages_.empty();
  if (std::ranges::find(ended_pages_, window.label()) == ended_pages_.end()) ended_pages_.push_back(window.label());
  // Every window the process served reports its end; the program hears of it once.
  if (!first) return;
  // A fault that comes back on every load would otherwise lock and load again without end.
  Task after_lock = [this] { post_to_main([this] { reload_ended_pages(); }); };
  if (web_processes_keep_ending()) {
    ended_pages_.clear();
    after_lock = [this] { post_to_main([this] { stop_refusing(kCrashingWebProcessRefusal); }); };
  }
  if (!web_process_ended_hook_) {
    after_lock();
    return;
  }
  web_process_ended_hook_(*this, std::move(after_lock));
}

void DesktopApplication::reload_ended_pages() {
  if (shut_down_ || exit_code_ != 0) return;
  const std::string& main = config_.main_window.label;
  const bool main_ended = std::ranges::find(ended_pages_, main) != ended_pages_.end();
  for (const auto& label : ended_pages_) {
    // As at start-up, `main`'s page, the one the person waits for, loads alone and starts the new
    // process; the others wait until it has shown its window (or until they are shown).
    if (main_ended && label != main) {
      held_back_pages_.push_back(label);
    } else if (auto* window = find_window(label)) {
      window->load();
    }
  }
  ended_pages_.clear();
}

void DesktopApplication::on_close_requested(WebWindow& window) {
  if (close_hook_) close_hook_(*this, window.label());
}

void DesktopApplication::on_shown(WebWindow& window, WindowShowCause cause) {
  if (window.label() == config_.main_window.label) {
    release_held_back_pages_when_idle();
    if (std::exchange(main_presentation_pending_, false)) {
      window.bring_to_front(std::exchange(main_presentation_startup_id_, std::nullopt));
    }
  } else {
    load_held_back_page(window.label());
  }
  if (show_observer_) show_observer_(window.label(), cause);
}

void DesktopApplication::on_destroyed(WebWindow& window) {
  events_.forget_view(window.view_id());
  std::erase(held_back_pages_, window.label());
  const auto it = windows_.find(window.label());
  if (it == windows_.end() || it->second.get() != &window) return;
  // The toolkit is still inside this window's destroy signal: free the object once it is over.
  post_to_main([doomed = std::shared_ptr<WebWindow>(std::move(it->second))] {});
  windows_.erase(it);
  if (windows_.empty() && gtk_main_level() > 0) gtk_main_quit();
}

// ---- page scheme

void DesktopApplication::on_scheme_request(WebKitURISchemeRequest* request, void* self) {
  auto* app = static_cast<DesktopApplication*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  PageResponse page;
  try {
    page = app->page_server_.serve(path == nullptr ? "" : path);
  } catch (const RandomSourceFailure&) {
    page.status = 500;
  }
  if (page.status != 200) {
    GError* error = g_error_new(G_IO_ERROR, page.status == 404 ? G_IO_ERROR_NOT_FOUND : G_IO_ERROR_FAILED,
                                "The page file could not be served (%d).", page.status);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const auto size = static_cast<gint64>(page.body.size());
  GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
  if (!page.content_security_policy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", page.content_security_policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// ---- automation

void DesktopApplication::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, void* self) {
  auto* app = static_cast<DesktopApplication*>(self);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillora");
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app->config_.identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* DesktopApplication::on_automation_create_web_view(WebKitAutomationSession*, void* self) {
  // The driver gets the real `main` view, not a window of its own.
  auto* window = static_cast<DesktopApplication*>(self)->find_window("main");
  return window == nullptr ? nullptr : window->web_view();
}

}  // namespace quillora
