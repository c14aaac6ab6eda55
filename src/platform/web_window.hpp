#pragma once
// One window of the desktop shell: a GtkWindow holding one WebKitWebView that shows an embedded
// page, built from WindowAttributes. The window keeps its page on the shell's own scheme: every
// other navigation, every new window and every zoom change is refused.
// Thread safety: main thread only.

#include <glib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user_action.hpp"
#include "platform/window_attributes.hpp"
#include "support/secret_memory.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _cairo cairo_t;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace quillora {

enum class WindowShowCause : std::uint8_t {
  Program,         // the program asked (start-up, a shortcut)
  Page,            // the window's page asked
  RevealFallback,  // the page had not asked in time
  LoadFailed,      // the page could not be loaded
};

class WebWindow;
class CompositedBackdrop;
class WholeFramePainting;

// What a window reports to the application that owns it.
class WebWindowOwner {
 public:
  virtual ~WebWindowOwner() = default;
  // A call from the page through the script message bridge; `reply` answers it (ref it to keep).
  virtual void on_script_message(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) = 0;
  // A new document replaced the page: whatever the old page subscribed to is gone. Its scripts
  // start now, so here the owner learns whether the window's web process is protected
  // (web_process_protected()).
  virtual void on_page_committed(WebWindow& window) = 0;
  // The window's web process has ended (a crash, a kill, its memory limit, end_web_process()), and
  // its page with it. web_process_protected() is false from now until a new process says so, and
  // the view shows nothing of the page that went until a page loads again.
  virtual void on_web_process_ended(WebWindow& window) = 0;
  virtual void on_close_requested(WebWindow& window) = 0;
  virtual void on_shown(WebWindow& window, WindowShowCause cause) = 0;
  // The window is gone; the owner may delete the object during this call, its last use.
  virtual void on_destroyed(WebWindow& window) = 0;
};

class WebWindow {
 public:
  struct Setup {
    const WindowAttributes* attributes = nullptr;
    std::uint64_t view_id = 0;
    WebKitWebContext* context = nullptr;
    const SecretString* bridge_script = nullptr;  // injected into the shell's own pages only
    bool controlled_by_automation = false;
    // A window's view whose web process this one shares; none gives the view a process of its own.
    WebKitWebView* shares_process_with = nullptr;
  };

  WebWindow(WebWindowOwner& owner, const Setup& setup);
  // Destroys the toolkit window if it still exists.
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const noexcept { return attributes_.label; }
  std::uint64_t view_id() const noexcept { return view_id_; }
  WebKitWebView* web_view() const noexcept { return view_; }
  bool visible() const;
  // Whether the view's current web process has said it is protected: not dumpable, its name lookups
  // refused (the program's extension says so for each page it makes); false again once that process
  // has ended, or once end_web_process() has been called.
  bool web_process_protected() const noexcept { return web_process_protected_; }
  // Why the view's current web process said it is not protected (a reason of
  // web_process_notice.hpp); empty when it said nothing of the kind, and again once it has ended.
  const std::string& web_process_unprotected_because() const noexcept { return web_process_unprotected_because_; }
  // Ends the view's web process at once.
  void end_web_process();

  // Starts loading the window's page.
  void load();
  // Makes the toolkit window and its view without showing them, so a later show only maps them.
  void realize();
  // `action`: the person's action the showing answers, so that the window takes the focus as it
  // maps; none for the program's own doing.
  void show(WindowShowCause cause, UserAction action = {});
  void hide();
  void center();
  // Raises the window and gives it the keyboard focus, as the answer to `action`.
  void focus(UserAction action);
  void destroy();
  // For the person who started the program again: shows the window again if it was minimized or
  // hidden, raises it and gives it the keyboard focus. The window manager weighs the request by the
  // time of that start, the one in `startup_id` (a launcher's startup-notification id, whose launch
  // feedback this also ends), or else by the display's time now.
  void bring_to_front(const std::optional<std::string>& startup_id);

 private:
  static gboolean on_delete_event(GtkWidget*, void*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_reveal_timeout(gpointer self);
  static gboolean on_drawn(GtkWidget* view, cairo_t* cr, gpointer self);

  // WebKit goes on showing the last frame of a page whose web process has ended (whatever it held,
  // a revealed secret too) until another page draws: from the end until a page commits again, the
  // view shows its background colour alone, and a picture kept of the page is dropped.
  void cover_ended_page();
  void uncover();

  // Tells the window manager that the person acted in this window at `action`'s time: it judges by
  // that time whether the window may take the focus.
  void mark_user_action(UserAction action);
  // The display's clock now (a round trip to it); 0 where the display tells no time.
  std::uint32_t display_time_now();

  void detach_signals();
  void cancel_reveal_timer();

  WebWindowOwner& owner_;
  WindowAttributes attributes_;
  std::uint64_t view_id_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;
  guint reveal_timer_ = 0;
  bool web_process_protected_ = false;
  std::string web_process_unprotected_because_;
  bool covered_ = false;
  // A transparent window's only: its page's backdrop and its painting from whole frames.
  std::unique_ptr<CompositedBackdrop> backdrop_;
  std::unique_ptr<WholeFramePainting> whole_frames_;

  friend struct WebWindowSignals;
};

}  // namespace quillora
