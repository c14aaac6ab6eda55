#pragma once
// Tells a transparent window's page whether the desktop composes windows, so that the page leaves
// its backdrop transparent only where that shows.
//
// A window's alpha channel shows only while a compositing manager runs; without one the X server
// keeps the colour channels alone, and a transparent pixel comes out black. So while the window's
// screen is composited, its view carries a user style sheet that sets the custom property
// `--shell-window-backdrop` to `transparent` on the page's root element, and while it is not, the
// page finds no such property and keeps its own backdrop colour. GDK says when compositing starts
// or stops, and the sheet follows at once, on the page already shown. This adds nothing to the
// page's commands or events: the page reads the property in its stylesheet.
//
// Thread safety: main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillora {

// The style sheet laid on the page while the screen is composited.
inline constexpr const char* kCompositedBackdropStyle = ":root { --shell-window-backdrop: transparent; }";

class CompositedBackdrop {
 public:
  // Follows the screen of `window` for the pages of `content`. Both must outlive this object.
  CompositedBackdrop(GtkWidget* window, WebKitUserContentManager* content);
  ~CompositedBackdrop();
  CompositedBackdrop(const CompositedBackdrop&) = delete;
  CompositedBackdrop& operator=(const CompositedBackdrop&) = delete;

 private:
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  void follow(bool composited);

  GdkScreen* screen_;
  WebKitUserContentManager* content_;
  WebKitUserStyleSheet* sheet_;
  bool laid_ = false;
};

}  // namespace quillora
