/*
 * Reads cairo image surfaces byte by byte to find a snapshot's see-through pixels and to compare a
 * drawing with snapshots, and paints a snapshot or clears through cairo. The area a drawing covers
 * is taken from its clip rectangles, which pixels_under turns into pixel bounds wherever surface
 * bytes are then read. Both comparisons go through each_drawn_rectangle, which copies the drawn
 * pixels back and hands them to a callback. Nothing is kept between calls, so the caller passes
 * the mask from see_through_pixels along with the snapshot it was made from.
 */
#include "platform/snapshot_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace quillora {

namespace {

unsigned char* row_of(cairo_surface_t* image, int y) {
  // Rows are a stride apart, not a width: an A8 row of 5 pixels takes 8 bytes, so row 2 starts at
  // byte 16. The widening comes before the product, which could overflow an int.
  return cairo_image_surface_get_data(image) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image);
}

// The pixels of `picture` that a rectangle of user space covers, even in part; false when some lie
// beyond it.
bool pixels_under(cairo_surface_t* picture, const cairo_rectangle_t& area, int& left, int& top, int& right,
                  int& bottom) {
  double x_scale = 1;
  double y_scale = 1;
  cairo_surface_get_device_scale(picture, &x_scale, &y_scale);
  // Rounded outwards, with right and bottom exclusive: at scale 2, x 10.25 and width 5 give 20.5
  // to 30.5, so pixels 20 up to but not including 31.
  left = static_cast<int>(std::floor(area.x * x_scale));
  top = static_cast<int>(std::floor(area.y * y_scale));
  right = static_cast<int>(std::ceil((area.x + area.width) * x_scale));
  bottom = static_cast<int>(std::ceil((area.y + area.height) * y_scale));
  return left >= 0 && top >= 0 && right <= cairo_image_surface_get_width(picture) &&
         bottom <= cairo_image_surface_get_height(picture);
}

}  // namespace

cairo_surface_t* see_through_pixels(cairo_surface_t* snapshot) {
  // RGB24 leaves the top byte of each pixel undefined, so the alpha test below would read noise.
  if (cairo_image_surface_get_format(snapshot) == CAIRO_FORMAT_RGB24) return nullptr;
  const int width = cairo_image_surface_get_width(snapshot);
  const int height = cairo_image_surface_get_height(snapshot);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  double x_scale = 1;
  double y_scale = 1;
  cairo_surface_get_device_scale(snapshot, &x_scale, &y_scale);
  cairo_surface_set_device_scale(mask, x_scale, y_scale);
  cairo_surface_flush(snapshot);
  cairo_surface_flush(mask);
  bool any = false;
  for (int y = 0; y < height; ++y) {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(row_of(snapshot, y));
    unsigned char* marks = row_of(mask, y);
    for (int x = 0; x < width; ++x) {
      // Alpha is the top byte of the native-endian word, whatever the machine's byte order:
      // 0x80ffffff gives 0x80 and is marked.
      const bool opaque = (pixels[x] >> 24) == 0xffU;
      marks[x] = opaque ? 0 : 0xff;
      any = any || !opaque;
    }
  }
  if (!any) {
    cairo_surface_destroy(mask);
    return nullptr;
  }
  // The marks were written behind cairo's back; this must come before it draws with the mask.
  cairo_surface_mark_dirty(mask);
  return mask;
}

bool reaches(cairo_t* cr, cairo_surface_t* snapshot, cairo_surface_t* mask) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  // A clip that can't be given as rectangles counts as reached, since its area can't be checked.
  bool reached = clip->status != CAIRO_STATUS_SUCCESS;
  for (int i = 0; !reached && i < clip->num_rectangles; ++i) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!pixels_under(snapshot, clip->rectangles[i], left, top, right, bottom)) {
      reached = true;
    } else if (mask != nullptr) {
      // The bounds were checked against the snapshot, whose size the mask shares. Without the
      // width test, any_of could be given a reversed range.
      for (int y = top; !reached && y < bottom && left < right; ++y) {
        const unsigned char* marks = row_of(mask, y);
        reached = std::any_of(marks + left, marks + right, [](unsigned char mark) { return mark != 0; });
      }
    }
  }
  cairo_rectangle_list_destroy(clip);
  return reached;
}

namespace {

// Calls `compare(drawn, left, top, right, bottom)` for each rectangle `cr` draws, with what it holds
// there read back into `drawn` (ARGB32, the rectangle's pixels of `pictures[0]` at its origin), while
// it answers true and the rectangle lies within every picture given. False as soon as one answers
// false, lies beyond a picture, or the area cannot be read.
template <class Compare>
bool each_drawn_rectangle(cairo_t* cr, std::initializer_list<cairo_surface_t*> pictures, Compare compare) {
  double x_scale = 1;
  double y_scale = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &x_scale, &y_scale);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool holds = clip->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; holds && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& area = clip->rectangles[i];
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    for (cairo_surface_t* picture : pictures) holds = holds && pixels_under(picture, area, left, top, right, bottom);
    // Ends the loop once a picture has failed, and merely passes over an empty rectangle.
    if (!holds || left >= right || top >= bottom) continue;
    cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
    cairo_surface_set_device_scale(drawn, x_scale, y_scale);
    cairo_t* copy = cairo_create(drawn);
    // From pixels to user units, then through the context's transformation: at scale 2, left 20 is
    // 10, and a translation of 5 makes it 15. Drawing the target at -15 brings that pixel to the
    // copy's origin.
    double x = left / x_scale;
    double y = top / y_scale;
    cairo_user_to_device(cr, &x, &y);
    cairo_set_source_surface(copy, cairo_get_target(cr), -x, -y);
    // No blending between neighbouring pixels, which would spoil a byte-for-byte comparison.
    cairo_pattern_set_filter(cairo_get_source(copy), CAIRO_FILTER_NEAREST);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_paint(copy);
    cairo_destroy(copy);
    cairo_surface_flush(drawn);
    holds = compare(drawn, left, top, right, bottom);
    cairo_surface_destroy(drawn);
  }
  cairo_rectangle_list_destroy(clip);
  return holds;
}

}  // namespace

bool holds_either(cairo_t* cr, cairo_surface_t* first, cairo_surface_t* second) {
  bool like_first = true;
  bool like_second = second != nullptr;
  // Read over `first`; `second` holds nothing where it does not reach.
  const bool read = each_drawn_rectangle(cr, {first}, [&](cairo_surface_t* drawn, int left, int top, int right, int bottom) {
    // Checked before row_of(second, row) could read past the end. Once false, it stays so for
    // later rectangles: a drawing that is partly one picture and partly the other holds neither.
    like_second = like_second && right <= cairo_image_surface_get_width(second) &&
                  bottom <= cairo_image_surface_get_height(second);
    const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
    for (int row = top; row < bottom && (like_first || like_second); ++row) {
      const unsigned char* pixels = row_of(drawn, row - top);
      like_first = like_first && std::memcmp(pixels, row_of(first, row) + left * 4, bytes) == 0;
      like_second = like_second && std::memcmp(pixels, row_of(second, row) + left * 4, bytes) == 0;
    }
    return like_first || like_second;
  });
  // Both flags are still true when the clip couldn't be read, hence `read`.
  return read && (like_first || like_second);
}

bool holds_but_for(cairo_t* cr, cairo_surface_t* first, cairo_surface_t* second, cairo_surface_t* mask, int levels,
                   int pixels) {
  const auto near = [levels](const unsigned char* a, const unsigned char* b) {
    for (std::size_t channel = 0; channel < 4; ++channel) {
      if (std::abs(a[channel] - b[channel]) > levels) return false;
    }
    return true;
  };
  // Counted across all rectangles, not afresh for each.
  int differing = 0;
  return each_drawn_rectangle(cr, {first}, [&](cairo_surface_t* drawn, int left, int top, int right, int bottom) {
    const bool with_second = second != nullptr && right <= cairo_image_surface_get_width(second) &&
                             bottom <= cairo_image_surface_get_height(second);
    for (int row = top; row < bottom; ++row) {
      const unsigned char* held = row_of(drawn, row - top);
      const unsigned char* marks = mask == nullptr ? nullptr : row_of(mask, row);
      for (int column = left; column < right; ++column) {
        if (marks != nullptr && marks[column] != 0) continue;
        const unsigned char* pixel = held + static_cast<std::ptrdiff_t>(column - left) * 4;
        if (near(pixel, row_of(first, row) + column * 4)) continue;
        // Chosen pixel by pixel, so a mixture of both pictures passes here, unlike in
        // holds_either.
        if (with_second && near(pixel, row_of(second, row) + column * 4)) continue;
        // With `pixels` at 2, the third differing pixel ends the whole comparison.
        if (++differing > pixels) return false;
      }
    }
    return true;
  });
}

bool draws_whole(cairo_t* cr, int width, int height) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool whole = false;
  for (int i = 0; !whole && clip->status == CAIRO_STATUS_SUCCESS && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& area = clip->rectangles[i];
    // One rectangle must cover the view by itself: two halves that together fill it still give
    // false, as does an unreadable clip.
    whole = area.x <= 0 && area.y <= 0 && area.x + area.width >= width && area.y + area.height >= height;
  }
  cairo_rectangle_list_destroy(clip);
  return whole;
}

void paint_picture(cairo_t* cr, cairo_surface_t* picture, cairo_surface_t* mask) {
  cairo_save(cr);
  // SOURCE replaces alpha as well; under the default operator, the transparent source below would
  // change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (picture != nullptr) {
    cairo_set_source_surface(cr, picture, 0, 0);
  } else {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  }
  if (mask != nullptr) {
    cairo_mask_surface(cr, mask, 0, 0);
  } else {
    cairo_paint(cr);
  }
  cairo_restore(cr);
}

}  // namespace quillora
