#include "platform/snapshot_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillora {

namespace {

unsigned char* row_of(cairo_surface_t* image, int y) {
  return cairo_image_surface_get_data(image) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(image);
}

// The pixels of `picture` that a rectangle of user space covers, even in part; false when some lie
// beyond it.
bool pixels_under(cairo_surface_t* picture, const cairo_rectangle_t& area, int& left, int& top, int& right,
                  int& bottom) {
  double x_scale = 1;
  double y_scale = 1;
  cairo_surface_get_device_scale(picture, &x_scale, &y_scale);
  left = static_cast<int>(std::floor(area.x * x_scale));
  top = static_cast<int>(std::floor(area.y * y_scale));
  right = static_cast<int>(std::ceil((area.x + area.width) * x_scale));
  bottom = static_cast<int>(std::ceil((area.y + area.height) * y_scale));
  return left >= 0 && top >= 0 && right <= cairo_image_surface_get_width(picture) &&
         bottom <= cairo_image_surface_get_height(picture);
}

}  // namespace

cairo_surface_t* see_through_pixels(cairo_surface_t* snapshot) {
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
      const bool opaque = (pixels[x] >> 24) == 0xffU;
      marks[x] = opaque ? 0 : 0xff;
      any = any || !opaque;
    }
  }
  if (!any) {
    cairo_surface_destroy(mask);
    return nullptr;
  }
  cairo_surface_mark_dirty(mask);
  return mask;
}

bool reaches(cairo_t* cr, cairo_surface_t* snapshot, cairo_surface_t* mask) {
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool reached = clip->status != CAIRO_STATUS_SUCCESS;
  for (int i = 0; !reached && i < clip->num_rectangles; ++i) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    if (!pixels_under(snapshot, clip->rectangles[i], left, top, right, bottom)) {
      reached = true;
    } else if (mask != nullptr) {
      for (int y = top; !reached && y < bottom && left < right; ++y) {
        const unsigned char* marks = row_of(mask, y);
        reached = std::any_of(marks + left, marks + right, [](unsigned char mark) { return mark != 0; });
      }
    }
  }
  cairo_rectangle_list_destroy(clip);
  return reached;
}

bool holds_either(cairo_t* cr, cairo_surface_t* first, cairo_surface_t* second) {
  double x_scale = 1;
  double y_scale = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &x_scale, &y_scale);
  cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
  bool like_first = clip->status == CAIRO_STATUS_SUCCESS;
  bool like_second = like_first && second != nullptr;
  for (int i = 0; (like_first || like_second) && i < clip->num_rectangles; ++i) {
    const cairo_rectangle_t& area = clip->rectangles[i];
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    like_first = like_first && pixels_under(first, area, left, top, right, bottom);
    if (second != nullptr) like_second = like_second && pixels_under(second, area, left, top, right, bottom);
    if (left >= right || top >= bottom) continue;
    cairo_surface_t* drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
    cairo_surface_set_device_scale(drawn, x_scale, y_scale);
    cairo_t* copy = cairo_create(drawn);
    double x = left / x_scale;
    double y = top / y_scale;
    cairo_user_to_device(cr, &x, &y);
    cairo_set_source_surface(copy, cairo_get_target(cr), -x, -y);
    cairo_pattern_set_filter(cairo_get_source(copy), CAIRO_FILTER_NEAREST);
    cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
    cairo_paint(copy);
    cairo_destroy(copy);
    cairo_surface_flush(drawn);
    const std::size_t bytes = static_cast<std::size_t>(right - left) * 4;
    for (int row = top; row < bottom && (like_first || like_second); ++row) {
      const unsigned char* pixels = row_of(drawn, row - top);
      like_first = like_first && std::memcmp(pixels, row_of(first, row) + left * 4, bytes) == 0;
      like_second = like_second && std::memcmp(pixels, row_of(second, row) + left * 4, bytes) == 0;
    }
    cairo_surface_destroy(drawn);
  }
  cairo_rectangle_list_destroy(clip);
  return like_first || like_second;
}

void paint_picture(cairo_t* cr, cairo_surface_t* picture, cairo_surface_t* mask) {
  cairo_save(cr);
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
