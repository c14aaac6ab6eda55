#pragma once
// Paints a transparent window's web view from whole renderings of its page.
//
// WebKitGTK (2.50, drawing on the processor) keeps a view's pixels in a store of its own and lays
// each frame the page sends over what the store already holds: the copy the frame asks for is lost
// on the way, and its bitmap is drawn "over". On an opaque page that changes nothing. On a
// transparent one, no pixel of the store ever turns transparent again: the rows of a longer list
// stay drawn under a shorter one and under the locked message, in the window and in WebKit's own
// view snapshots alike, and a translucent shadow darkens with every frame that repaints it. WebKit
// makes the store anew only for a frame of another size.
//
// So once WebKit has drawn its store, the whole view is painted over, with the source operator,
// from the latest snapshot of the page, which WebKit renders from a clear bitmap each time. Every
// draw of the view asks for a fresh snapshot, one at a time; one that differs from the snapshot
// shown redraws the view, which asks again, until two in a row agree. A snapshot leaves the page
// as it was (the selection stays drawn, the background is the view's own), so taking one draws
// nothing new by itself.
//
// Each snapshot costs the web process a whole rendering of the page, and a blinking caret asks for
// two a second. Behind a view of an opaque background colour, every frame the page sends is opaque
// as well, and WebKit's store is right as it stands once it holds one: so there, once two snapshots
// in a row agree and hold no pixel that is not opaque, the painting rests, and takes up again when
// a page starts to load. Until its first snapshot such a view shows WebKit's own drawing.
//
// Thread safety: main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillora {

class WholeFramePainting {
 public:
  // Starts painting `view` so, whose background colour is set already. `view` must outlive this
  // object.
  explicit WholeFramePainting(WebKitWebView* view);
  // Stops, and cancels a snapshot still on its way.
  ~WholeFramePainting();
  WholeFramePainting(const WholeFramePainting&) = delete;
  WholeFramePainting& operator=(const WholeFramePainting&) = delete;

 private:
  static gboolean on_drawn(GtkWidget* view, cairo_t* cr, gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  void ask_for_snapshot();
  void take_snapshot(cairo_surface_t* snapshot);
  void wake();

  WebKitWebView* view_;
  const bool may_rest_;  // the view's background colour is opaque
  GCancellable* cancellable_;
  // None before the first snapshot: the view shows nothing, or WebKit's own drawing if it may rest.
  cairo_surface_t* shown_ = nullptr;
  bool snapshot_on_its_way_ = false;
  // The view was drawn while a snapshot was on its way, which may have been taken before the change.
  bool drawn_since_asked_ = false;
  // The page showed itself opaque and stable: WebKit's own drawing stands, and no snapshot is taken.
  bool resting_ = false;
};

}  // namespace quillora
