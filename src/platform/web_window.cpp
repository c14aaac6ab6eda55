#include "platform/web_window.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "platform/app_config.hpp"
#include "platform/bridge_script.hpp"
#include "platform/composited_backdrop.hpp"
#include "platform/data_folder_claim.hpp"
#include "platform/startup_trace.hpp"
#include "platform/whole_frame_painting.hpp"
#include "web_process/web_process_notice.hpp"

namespace quillora {

namespace {

bool is_page_address(const char* uri) {
  if (uri == nullptr) return false;
  const std::string prefix = std::string(kPageScheme) + "://localhost/";
  return std::string_view(uri).starts_with(prefix);
}

// The view keeps its own content manager and settings even when it shares a web process, so each
// window's bridge still names its own window and its calls arrive through its own handler.
WebKitWebView* new_web_view(const WebWindow::Setup& setup, WebKitUserContentManager* content_manager,
                            WebKitSettings* settings) {
  const gboolean automation = setup.controlled_by_automation ? TRUE : FALSE;
  if (setup.shares_process_with != nullptr) {
    // Its context and automation come from the related view.
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", setup.shares_process_with,
                                        "user-content-manager", content_manager, "settings", settings, nullptr));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", setup.context, "user-content-manager",
                                      content_manager, "settings", settings, "is-controlled-by-automation",
                                      automation, nullptr));
}

GdkRGBA to_gdk(RgbaColor color) {
  return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

}  // namespace

// Toolkit signal handlers; a friend so they reach the window's parts.
struct WebWindowSignals {
  static gboolean script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                 gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->owner_.on_script_message(*self, message, reply);
    return TRUE;
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only the shell's own pages: a link, a script or a file dropped onto the view must never
        // take the window somewhere else.
        if (is_page_address(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
      default:
        return FALSE;
    }
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void zoom_changed(GObject* view, GParamSpec*, gpointer) {
    auto* web_view = WEBKIT_WEB_VIEW(view);
    if (webkit_web_view_get_zoom_level(web_view) != 1.0) webkit_web_view_set_zoom_level(web_view, 1.0);
  }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    static constexpr const char* kLoadSteps[] = {"page load started", "page redirected", "page committed",
                                                 "page loaded"};
    if (event <= WEBKIT_LOAD_FINISHED) trace_startup_step(self->attributes_.label + ": " + kLoadSteps[event]);
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->uncover();
      self->owner_.on_page_committed(*self);
    }
  }

  static gboolean mapped(GtkWidget*, GdkEvent*, gpointer data) {
    trace_startup_step(static_cast<WebWindow*>(data)->attributes_.label + ": window mapped");
    return FALSE;
  }

  static gboolean user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    const char* name = webkit_user_message_get_name(message);
    if (g_strcmp0(name, kWebProcessProtectedMessage) == 0) {
      self->web_process_protected_ = true;
      return TRUE;
    }
    if (g_strcmp0(name, kWebProcessUnprotectedMessage) != 0) return FALSE;
    GVariant* reason = webkit_user_message_get_parameters(message);
    if (reason != nullptr && g_variant_is_of_type(reason, G_VARIANT_TYPE_STRING)) {
      self->web_process_unprotected_because_ = g_variant_get_string(reason, nullptr);
    }
    return TRUE;
  }

  static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    // A later process must say so itself.
    self->web_process_protected_ = false;
    self->web_process_unprotected_because_.clear();
    self->cover_ended_page();
    self->owner_.on_web_process_ended(*self);
  }

  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (self->reveal_timer_ != 0) self->show(WindowShowCause::LoadFailed);
    return FALSE;
  }
};

WebWindow::WebWindow(WebWindowOwner& owner, const Setup& setup)
    : owner_(owner), attributes_(*setup.attributes), view_id_(setup.view_id) {
  content_manager_ = webkit_user_content_manager_new();
  const char* const allow_list[] = {"quillora://*/*", nullptr};
  auto* script = webkit_user_script_new(setup.bridge_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content_manager_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_, kScriptMessageHandler,
                                                                         nullptr);
  const std::string detailed_signal = std::string("script-message-with-reply-received::") + kScriptMessageHandler;
  g_signal_connect(content_manager_, detailed_signal.c_str(), G_CALLBACK(WebWindowSignals::script_message), this);

  auto* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  // The page is plain text and forms: drawing it on the processor costs nothing visible, while the
  // accelerated compositor made the web process about 2.5 times larger (a 10,000-credential vault:
  // 410-440 MiB against 160-170 MiB).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = new_web_view(setup, content_manager_, settings);
  g_object_unref(settings);
  const GdkRGBA background = to_gdk(attributes_.background);
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(WebWindowSignals::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(WebWindowSignals::create), this);
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(WebWindowSignals::zoom_changed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(WebWindowSignals::load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(WebWindowSignals::load_failed), this);
  g_signal_connect(view_, "user-message-received", G_CALLBACK(WebWindowSignals::user_message), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(WebWindowSignals::web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, attributes_.title.c_str());
  gtk_window_set_default_size(window, attributes_.width, attributes_.height);
  if (attributes_.min_width || attributes_.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = attributes_.min_width.value_or(1);
    geometry.min_height = attributes_.min_height.value_or(1);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (!attributes_.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), attributes_.width, attributes_.height);
    gtk_window_set_resizable(window, FALSE);
  }
  gtk_window_set_decorated(window, attributes_.decorations ? TRUE : FALSE);
  gtk_window_set_keep_above(window, attributes_.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(window, attributes_.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(window, attributes_.skip_taskbar ? TRUE : FALSE);
  if (attributes_.transparent) {
    // The visual is fixed once the window is made, while a compositor may start or stop at any
    // time: the window keeps its alpha channel, and the page's backdrop follows the screen.
    if (auto* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    backdrop_ = std::make_unique<CompositedBackdrop>(window_, content_manager_);
    whole_frames_ = std::make_unique<WholeFramePainting>(view_);
  }
  // After every other handler of the view's drawing, the whole-frame painting's among them.
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_drawn), this);
  if (attributes_.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(WebWindowSignals::mapped), this);

  if (attributes_.visible) {
    gtk_widget_show(window_);
  } else if (attributes_.reveal_fallback) {
    const auto ms = attributes_.reveal_fallback->count();
    reveal_timer_ = g_timeout_add(static_cast<guint>(ms > 0 ? ms : 0), on_reveal_timeout, this);
  }
}

WebWindow::~WebWindow() {
  cancel_reveal_timer();
  if (window_ != nullptr) {
    detach_signals();
    GtkWidget* window = window_;
    window_ = nullptr;
    gtk_widget_destroy(window);
  }
  if (content_manager_ != nullptr) g_object_unref(content_manager_);
}

bool WebWindow::visible() const { return window_ != nullptr && gtk_widget_get_visible(window_); }

void WebWindow::load() {
  // When the program asks: the engine's "page load started" follows once the web process gets to
  // it, which on a loaded machine can be after steps the program took later.
  trace_startup_step(attributes_.label + ": page load asked");
  webkit_web_view_load_uri(view_, page_address(attributes_.page).c_str());
}

void WebWindow::end_web_process() {
  // No call of its page is taken from now on, whenever WebKit reports the end.
  web_process_protected_ = false;
  webkit_web_view_terminate_web_process(view_);
}

void WebWindow::realize() {
  if (window_ != nullptr) gtk_widget_realize(window_);
}

void WebWindow::show(WindowShowCause cause, UserAction action) {
  cancel_reveal_timer();
  if (window_ == nullptr) return;
  // Likewise "window mapped" follows once the X server has mapped it.
  trace_startup_step(attributes_.label + ": window shown");
  // Before the mapping, which is when a window manager decides whether a window takes the focus.
  mark_user_action(action);
  gtk_widget_show(window_);
  owner_.on_shown(*this, cause);
}

void WebWindow::hide() {
  if (window_ == nullptr) return;
  gtk_widget_hide(window_);
  // Whatever it showed may be gone by its next showing (a lock empties quick search's list).
  if (whole_frames_) whole_frames_->forget_shown_page();
}

void WebWindow::center() {
  if (window_ == nullptr) return;
  auto* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = nullptr;
  if (auto* gdk_window = gtk_widget_get_window(window_)) monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    return;
  }
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void WebWindow::focus(UserAction action) {
  if (window_ == nullptr) return;
  mark_user_action(action);
  // Without a time the toolkit's own: that of the last event the program's windows received.
  gtk_window_present_with_time(GTK_WINDOW(window_), action.display_time);
}

void WebWindow::mark_user_action(UserAction action) {
  if (action.display_time == 0) return;
  gtk_widget_realize(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) gdk_x11_window_set_user_time(gdk_window, action.display_time);
}

void WebWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(window_);  // on_destroy reports it to the owner
}

void WebWindow::bring_to_front(const std::optional<std::string>& startup_id) {
  if (window_ == nullptr) return;
  // The person's action is the launch that asked for the window: its own time when the launcher
  // gave one, or else now, when the start reached this program.
  UserAction launch;
  if (startup_id) {
    gtk_window_set_startup_id(GTK_WINDOW(window_), startup_id->c_str());
    launch.display_time = launch_time_of(*startup_id).value_or(0);
  }
  if (launch.display_time == 0) launch.display_time = display_time_now();
  gtk_window_deiconify(GTK_WINDOW(window_));
  focus(launch);
}

std::uint32_t WebWindow::display_time_now() {
  gtk_widget_realize(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  return gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window) : 0;
}

gboolean WebWindow::on_delete_event(GtkWidget*, void*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->owner_.on_close_requested(*window);
  return FALSE;  // the close goes on
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->cancel_reveal_timer();
  window->detach_signals();
  window->window_ = nullptr;
  window->owner_.on_destroyed(*window);  // may delete the object: nothing after this line
}

gboolean WebWindow::on_reveal_timeout(gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->reveal_timer_ = 0;
  window->show(WindowShowCause::RevealFallback);
  return G_SOURCE_REMOVE;
}

void WebWindow::cover_ended_page() {
  covered_ = true;
  if (whole_frames_) whole_frames_->forget_page();
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

void WebWindow::uncover() {
  if (!std::exchange(covered_, false)) return;
  gtk_widget_queue_draw(GTK_WIDGET(view_));
}

gboolean WebWindow::on_drawn(GtkWidget*, cairo_t* cr, gpointer self) {
  const auto* window = static_cast<WebWindow*>(self);
  if (!window->covered_) return FALSE;
  const GdkRGBA background = to_gdk(window->attributes_.background);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  gdk_cairo_set_source_rgba(cr, &background);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void WebWindow::detach_signals() {
  whole_frames_.reset();
  backdrop_.reset();
  if (content_manager_ != nullptr) g_signal_handlers_disconnect_by_data(content_manager_, this);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
}

void WebWindow::cancel_reveal_timer() {
  if (reveal_timer_ != 0) {
    g_source_remove(reveal_timer_);
    reveal_timer_ = 0;
  }
}

}  // namespace quillora
