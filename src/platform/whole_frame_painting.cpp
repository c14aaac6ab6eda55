#include "platform/whole_frame_painting.hpp"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/snapshot_pixels.hpp"

namespace quillora {

namespace {

bool same_pixels(cairo_surface_t* a, cairo_surface_t* b) {
  if (a == nullptr || b == nullptr) return false;
  if (cairo_surface_get_type(a) != CAIRO_SURFACE_TYPE_IMAGE || cairo_surface_get_type(b) != CAIRO_SURFACE_TYPE_IMAGE) {
    return false;
  }
  const int height = cairo_image_surface_get_height(a);
  const int stride = cairo_image_surface_get_stride(a);
  if (height != cairo_image_surface_get_height(b) || stride != cairo_image_surface_get_stride(b) ||
      cairo_image_surface_get_width(a) != cairo_image_surface_get_width(b) ||
      cairo_image_surface_get_format(a) != cairo_image_surface_get_format(b)) {
    return false;
  }
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  return std::memcmp(cairo_image_surface_get_data(a), cairo_image_surface_get_data(b),
                     static_cast<std::size_t>(height) * static_cast<std::size_t>(stride)) == 0;
}

// Whether a snapshot is a picture read here pixel by pixel: WebKit draws them on the processor.
bool readable(cairo_surface_t* snapshot) {
  if (cairo_surface_get_type(snapshot) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(snapshot);
  return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

bool opaque_background(WebKitWebView* view) {
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  return background.alpha >= 1.0;
}

}  // namespace

WholeFramePainting::WholeFramePainting(WebKitWebView* view)
    : view_(view),
      may_rest_(opaque_background(view)),
      screen_(gtk_widget_get_screen(GTK_WIDGET(view))),
      cancellable_(g_cancellable_new()) {
  // After WebKit's own handler, which must still run: it is also what tells WebKit a frame was shown.
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_drawn), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // After the page's backdrop has followed the screen (CompositedBackdrop).
  g_signal_connect_after(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
}

WholeFramePainting::~WholeFramePainting() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(screen_, this);
  // The callback still comes, with the cancellation, and then touches nothing of this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  drop_pictures();
}

void WholeFramePainting::forget_page() {
  // The snapshot on its way comes back cancelled, and is passed over as if this object were gone;
  // the next one is asked with a cancellable of its own.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  cancellable_ = g_cancellable_new();
  snapshot_on_its_way_ = false;
  drawn_since_asked_ = false;
  drop_pictures();
  resting_ = false;
}

void WholeFramePainting::forget_shown_page() {
  forget_page();
  store_stale_ = true;
  stale_check_due_ = false;
}

gboolean WholeFramePainting::on_drawn(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* painting = static_cast<WholeFramePainting*>(self);
  painting->draw(cr);
  return FALSE;
}

bool WholeFramePainting::stale_store_checked(cairo_t* cr) {
  // Where WebKit's store differs from a fresh snapshot without being stale, it differs little: a few
  // antialiased pixels (a rounded corner's, drawn over what lay there) by a few levels of a colour,
  // and a caret that blinks between the last two snapshots. A frame from before differs by whole
  // glyphs and rows: hundreds of pixels by far more.
  constexpr int kLevels = 24;
  constexpr int kPixels = 16;
  GtkWidget* widget = GTK_WIDGET(view_);
  if (shown_ != nullptr && draws_whole(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)) &&
      holds_but_for(cr, shown_, earlier_, see_through_, kLevels, kPixels)) {
    store_stale_ = false;
    return true;
  }
  paint_picture(cr, shown_, nullptr);
  if (!std::exchange(stale_check_due_, false)) ask_for_snapshot();
  return false;
}

void WholeFramePainting::draw(cairo_t* cr) {
  if (store_stale_ && !stale_store_checked(cr)) return;
  if (resting_) return;
  if (shown_ == nullptr) {
    if (!may_rest_) paint_picture(cr, nullptr, nullptr);
    ask_for_snapshot();
    return;
  }
  if (whole_paint_due_) {
    paint_picture(cr, shown_, nullptr);
    whole_paint_due_ = false;
    painted_whole_ = true;
    // A frame WebKit drew since the snapshot was taken, and that came with this draw, is covered;
    // one more snapshot finds it.
    ask_for_snapshot();
    return;
  }
  // Where the snapshot is opaque, WebKit's store holds the page as it stands now, whatever was
  // drawn there before: a typed character shows at once.
  if (see_through_ != nullptr) paint_picture(cr, shown_, see_through_);
  // A fresh snapshot is needed while the one shown is not confirmed, where it is not opaque, and
  // where WebKit drew what no snapshot kept shows: a caret blinks between what two snapshots in a
  // row show, and asks for none once both are kept.
  if (!agreed_ || reaches(cr, shown_, see_through_) || !holds_either(cr, shown_, earlier_)) {
    painted_whole_ = false;
    ask_for_snapshot();
  }
}

void WholeFramePainting::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WholeFramePainting*>(self)->wake();
}

void WholeFramePainting::on_composited_changed(GdkScreen*, gpointer self) {
  static_cast<WholeFramePainting*>(self)->wake();
}

void WholeFramePainting::wake() {
  resting_ = false;
  agreed_ = false;
  ask_for_snapshot();
}

void WholeFramePainting::ask_for_snapshot() {
  if (snapshot_on_its_way_) {
    drawn_since_asked_ = true;
    return;
  }
  snapshot_on_its_way_ = true;
  drawn_since_asked_ = false;
  // The selection is drawn as the page shows it: leaving it out would take it away from the page
  // and put it back, which itself makes a new frame. No transparent-background option either: a
  // clear view's background is transparent already, an opaque one's is what its page lies on, and
  // setting it for the snapshot repaints the page.
  webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING,
                               cancellable_, on_snapshot, this);
}

void WholeFramePainting::on_snapshot(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  cairo_surface_t* snapshot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled) return;  // `self` is gone, or has forgotten the page this was taken of
  }
  static_cast<WholeFramePainting*>(self)->take_snapshot(snapshot);
}

void WholeFramePainting::take_snapshot(cairo_surface_t* snapshot) {
  snapshot_on_its_way_ = false;
  if (snapshot != nullptr && !readable(snapshot)) {
    cairo_surface_destroy(snapshot);
    snapshot = nullptr;
  }
  if (snapshot != nullptr) {
    // WebKit hands the snapshot over in the view's device pixels at a scale of one: painted so, a
    // screen of scale 2 would show the page's top left quarter at twice its size.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
    cairo_surface_set_device_scale(snapshot, scale, scale);
  }
  if (snapshot != nullptr && !same_pixels(snapshot, shown_)) {
    if (earlier_ != nullptr) cairo_surface_destroy(earlier_);
    if (see_through_ != nullptr) cairo_surface_destroy(see_through_);
    earlier_ = shown_;
    shown_ = snapshot;
    see_through_ = see_through_pixels(snapshot);
    agreed_ = false;
    painted_whole_ = false;
    gtk_widget_queue_draw(GTK_WIDGET(view_));  // whose draw asks for the next one
    return;
  }
  const bool agreed = snapshot != nullptr;
  if (agreed) {
    cairo_surface_destroy(snapshot);
    agreed_ = true;
  }
  if (store_stale_) {
    // The page holds still: a draw of the whole view sees whether WebKit's store has caught up.
    if (drawn_since_asked_) {
      ask_for_snapshot();
    } else if (agreed) {
      stale_check_due_ = true;
      gtk_widget_queue_draw(GTK_WIDGET(view_));
    }
    return;
  }
  // A failed snapshot (the web process has gone, say) keeps the one shown; a later draw that needs
  // one asks again.
  if (drawn_since_asked_) {
    ask_for_snapshot();
  } else if (agreed && may_rest_ && see_through_ == nullptr) {
    // Each frame WebKit draws from here on covers what it replaces, and its store holds the page
    // as the snapshot does (to a level or so of a colour: it is drawn otherwise), so the window
    // shows the store whole, as a later exposure would. A page that loads anew shows WebKit's own
    // drawing until its first snapshot.
    resting_ = true;
    drop_pictures();
    gtk_widget_queue_draw(GTK_WIDGET(view_));
  } else if (agreed && !painted_whole_) {
    // WebKit draws a few antialiased pixels of an area it repaints a level or so otherwise than
    // in its snapshots (the corner of a rounded box the repaint cuts through, an icon's strokes):
    // the page at rest is shown as the snapshot shows it, pixel for pixel.
    whole_paint_due_ = true;
    gtk_widget_queue_draw(GTK_WIDGET(view_));
  }
}

void WholeFramePainting::drop_pictures() {
  for (cairo_surface_t** picture : {&shown_, &earlier_, &see_through_}) {
    if (*picture != nullptr) cairo_surface_destroy(*picture);
    *picture = nullptr;
  }
  agreed_ = false;
  painted_whole_ = false;
  whole_paint_due_ = false;
}

}  // namespace quillora
