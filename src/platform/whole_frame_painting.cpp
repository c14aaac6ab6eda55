#include "platform/whole_frame_painting.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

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

bool opaque(cairo_surface_t* surface) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) return true;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return false;
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      if ((row[x] >> 24) != 0xffU) return false;
    }
  }
  return true;
}

bool opaque_background(WebKitWebView* view) {
  GdkRGBA background{};
  webkit_web_view_get_background_color(view, &background);
  return background.alpha >= 1.0;
}

// Paints `picture` over the whole of `cr`, or clears it when there is none.
void paint(cairo_t* cr, cairo_surface_t* picture) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (picture != nullptr) {
    cairo_set_source_surface(cr, picture, 0, 0);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

WholeFramePainting::WholeFramePainting(WebKitWebView* view)
    : view_(view), may_rest_(opaque_background(view)), cancellable_(g_cancellable_new()) {
  // After WebKit's own handler, which must still run: it is also what tells WebKit a frame was shown.
  g_signal_connect_after(view_, "draw", G_CALLBACK(on_drawn), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

WholeFramePainting::~WholeFramePainting() {
  g_signal_handlers_disconnect_by_data(view_, this);
  // The callback still comes, with the cancellation, and then touches nothing of this object.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  if (shown_ != nullptr) cairo_surface_destroy(shown_);
}

gboolean WholeFramePainting::on_drawn(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* painting = static_cast<WholeFramePainting*>(self);
  if (painting->resting_) return FALSE;
  if (painting->shown_ != nullptr || !painting->may_rest_) paint(cr, painting->shown_);
  painting->ask_for_snapshot();
  return FALSE;
}

void WholeFramePainting::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WholeFramePainting*>(self)->wake();
}

void WholeFramePainting::wake() {
  if (!resting_) return;
  resting_ = false;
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
    if (cancelled) return;  // `self` is gone
  }
  static_cast<WholeFramePainting*>(self)->take_snapshot(snapshot);
}

void WholeFramePainting::take_snapshot(cairo_surface_t* snapshot) {
  snapshot_on_its_way_ = false;
  if (snapshot != nullptr) {
    // WebKit hands the snapshot over in the view's device pixels at a scale of one: painted so, a
    // screen of scale 2 would show the page's top left quarter at twice its size.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view_));
    cairo_surface_set_device_scale(snapshot, scale, scale);
  }
  if (snapshot != nullptr && !same_pixels(snapshot, shown_)) {
    if (shown_ != nullptr) cairo_surface_destroy(shown_);
    shown_ = snapshot;
    gtk_widget_queue_draw(GTK_WIDGET(view_));  // whose draw asks for the next one
    return;
  }
  const bool agreed = snapshot != nullptr;
  if (agreed) cairo_surface_destroy(snapshot);
  // A failed snapshot (the web process has gone, say) keeps the one shown; the view's next draw
  // asks again.
  if (drawn_since_asked_) {
    ask_for_snapshot();
  } else if (agreed && may_rest_ && opaque(shown_)) {
    // Each frame WebKit draws from here on covers what it replaces, and its store holds the page
    // as the snapshot does (to a level or so of a colour: it is drawn otherwise), so the window
    // shows the store whole, as a later exposure would. A page that loads anew shows WebKit's own
    // drawing until its first snapshot.
    resting_ = true;
    cairo_surface_destroy(shown_);
    shown_ = nullptr;
    gtk_widget_queue_draw(GTK_WIDGET(view_));
  }
}

}  // namespace quillora
