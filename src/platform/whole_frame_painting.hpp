#pragma once
// Paints a transparent window's web view from whole renderings of its page, where WebKit's own
// drawing goes wrong.
//
// WebKitGTK (2.50, drawing on the processor) keeps a view's pixels in a store of its own and lays
// each frame the page sends over what the store already holds: the copy the frame asks for is lost
// on the way, and its bitmap is drawn "over". On an opaque page that changes nothing. On a
// transparent one, no pixel of the store ever turns transparent again: the rows of a longer list
// stay drawn under a shorter one and under the locked message, in the window and in WebKit's own
// view snapshots alike, and a translucent shadow darkens with every frame that repaints it. WebKit
// makes the store anew only for a frame of another size.
//
// Where the page is opaque, though, each frame covers what it replaces, and the store holds the
// page as it stands. So once WebKit has drawn its store, only the pixels that are not opaque in the
// latest snapshot of the page, which WebKit renders from a clear bitmap each time (the clear column,
// the shadow, a panel's antialiased corners), are painted over from it with the source operator: a
// typed character or a caret's blink inside the panel shows at once, in WebKit's own frame.
//
// Each snapshot costs the web process a whole rendering of the page, so a draw asks for one (one
// at a time) only where the store may be wrong or behind: where the area it repaints takes in a
// pixel that is not opaque in the snapshot shown (a shorter list or the locked message repaints the
// old panel's edge and shadow), or holds what neither that snapshot nor the one before it shows
// there (a caret blinks between two, and once both are kept asks for none). One that differs from
// the snapshot shown redraws the view, which asks again, until two in a row agree. A snapshot
// leaves the page as it was (the selection stays drawn, the background is the view's own), so
// taking one draws nothing new by itself. A page that starts to load, and a compositor that starts
// or stops (the page's backdrop follows it: CompositedBackdrop), may turn opaque pixels clear,
// which the store never shows: each asks for a snapshot whatever is drawn.
//
// WebKit draws a few antialiased pixels of an area it repaints in part a level or so of a colour
// otherwise than in its snapshots (a rounded corner the repaint cuts through, an icon's strokes).
// Once two snapshots agree, the view is painted once from the snapshot whole, so that a window at
// rest shows its page pixel for pixel; one more snapshot finds a frame that came with that paint.
//
// Behind a view of an opaque background colour, every frame the page sends is opaque as well, and
// WebKit's store is right as it stands once it holds one: so there, once two snapshots in a row
// agree and hold no pixel that is not opaque, the painting rests, and takes up again when a page
// starts to load. Until its first snapshot such a view shows WebKit's own drawing.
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

  // Drops what is kept of the page, for a page whose web process has ended: from the view's next
  // draw until a fresh snapshot comes, the view shows what it shows before its first one (a clear
  // view nothing at all, one of an opaque background WebKit's own drawing), and a snapshot on its
  // way is passed over when it comes back. Draws nothing by itself.
  void forget_page();

  // Drops what is kept of the page as forget_page does, for a view being hidden: WebKit's store keeps
  // what the view showed until the page draws again after its next showing, which may come after that
  // showing's first draws. So from the view's next draw it is painted from snapshots whole (nothing
  // before the first), until a draw of the whole view finds the store holding, wherever the latest
  // snapshot is opaque, what that snapshot shows; then as before. A page hidden showing the vault's
  // names thus never shows them again on its next showing.
  void forget_shown_page();

 private:
  static gboolean on_drawn(GtkWidget* view, cairo_t* cr, gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_composited_changed(GdkScreen* screen, gpointer self);

  void draw(cairo_t* cr);
  // A draw while the store may hold a hidden page's last frame: false when it painted the view itself.
  bool stale_store_checked(cairo_t* cr);
  void ask_for_snapshot();
  void take_snapshot(cairo_surface_t* snapshot);
  void wake();
  void drop_pictures();

  WebKitWebView* view_;
  const bool may_rest_;  // the view's background colour is opaque
  GdkScreen* screen_;  // whose compositing the page's backdrop follows
  GCancellable* cancellable_;
  // None before the first snapshot: the view shows nothing, or WebKit's own drawing if it may rest.
  cairo_surface_t* shown_ = nullptr;
  // The snapshot shown before it, and a mask of the pixels of the one shown that are not opaque
  // (none when it has none).
  cairo_surface_t* earlier_ = nullptr;
  cairo_surface_t* see_through_ = nullptr;
  // A later snapshot showed the same as the one shown.
  bool agreed_ = false;
  // The view was painted from the snapshot shown whole since a draw last needed a fresh one.
  bool painted_whole_ = false;
  // The next draw paints the snapshot shown whole.
  bool whole_paint_due_ = false;
  bool snapshot_on_its_way_ = false;
  // A snapshot was needed while one was on its way, which may have been taken before the change.
  bool drawn_since_asked_ = false;
  // The page showed itself opaque and stable: WebKit's own drawing stands, and no snapshot is taken.
  bool resting_ = false;
  // WebKit's store may still hold what the view showed before it was hidden (forget_shown_page).
  bool store_stale_ = false;
  // The next draw, asked for by a snapshot that agreed with the one shown, checks the stale store and
  // asks for no snapshot of its own.
  bool stale_check_due_ = false;
};

}  // namespace quillora
