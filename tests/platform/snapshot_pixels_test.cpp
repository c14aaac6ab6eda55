#include "platform/snapshot_pixels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quillora {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// An ARGB32 picture, `width` pixels wide, at device scale `scale`, of premultiplied pixels row by row.
Surface picture(int width, int scale, const std::vector<std::uint32_t>& pixels) {
  const int height = static_cast<int>(pixels.size()) / width;
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height), cairo_surface_destroy);
  cairo_surface_flush(surface.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface.get()) +
                                                 y * cairo_image_surface_get_stride(surface.get()));
    for (int x = 0; x < width; ++x) row[x] = pixels[static_cast<std::size_t>(y * width + x)];
  }
  cairo_surface_mark_dirty(surface.get());
  cairo_surface_set_device_scale(surface.get(), scale, scale);
  return surface;
}

std::vector<std::uint32_t> pixels_of(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                             y * cairo_image_surface_get_stride(surface));
    pixels.insert(pixels.end(), row, row + cairo_image_surface_get_width(surface));
  }
  return pixels;
}

std::vector<std::uint8_t> marks_of(cairo_surface_t* mask) {
  cairo_surface_flush(mask);
  std::vector<std::uint8_t> marks;
  for (int y = 0; y < cairo_image_surface_get_height(mask); ++y) {
    const unsigned char* row = cairo_image_surface_get_data(mask) + y * cairo_image_surface_get_stride(mask);
    marks.insert(marks.end(), row, row + cairo_image_surface_get_width(mask));
  }
  return marks;
}

// A drawing of the view onto `target`, clipped to a rectangle of the view's user space.
Context drawing(cairo_surface_t* target, double x, double y, double width, double height) {
  Context cr(cairo_create(target), cairo_destroy);
  cairo_rectangle(cr.get(), x, y, width, height);
  cairo_clip(cr.get());
  return cr;
}

constexpr std::uint32_t kSurface = 0xff1e293b;
constexpr std::uint32_t kCaret = 0xffe2e8f0;

TEST(SnapshotPixels, MarksEveryPixelThatIsNotFullyOpaque) {
  const Surface snapshot = picture(3, 2, {0xff102030, 0xfe0f1f2f, 0x00000000, 0x80000000, 0xffffffff, 0xff000000});
  const Surface mask(see_through_pixels(snapshot.get()), cairo_surface_destroy);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(marks_of(mask.get()), (std::vector<std::uint8_t>{0, 0xff, 0xff, 0xff, 0, 0}));
  double x_scale = 0;
  double y_scale = 0;
  cairo_surface_get_device_scale(mask.get(), &x_scale, &y_scale);
  EXPECT_EQ(x_scale, 2);
  EXPECT_EQ(y_scale, 2);

  EXPECT_EQ(see_through_pixels(picture(2, 1, {kSurface, kCaret}).get()), nullptr);
  const Surface without_alpha(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2, 2), cairo_surface_destroy);
  EXPECT_EQ(see_through_pixels(without_alpha.get()), nullptr);
}

TEST(SnapshotPixels, ADrawingReachesAMarkedPixelOrOneBeyondTheSnapshot) {
  // Four pixels square at scale 2: two units of the view. Only the pixel at (3, 1) is marked.
  std::vector<std::uint32_t> pixels(16, kSurface);
  pixels[1 * 4 + 3] = 0x40000000;
  const Surface snapshot = picture(4, 2, pixels);
  const Surface mask(see_through_pixels(snapshot.get()), cairo_surface_destroy);
  const Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8), cairo_surface_destroy);
  cairo_surface_set_device_scale(target.get(), 2, 2);
  struct Case {
    const char* what;
    double x, y, width, height;
    bool with_mask;
    bool reached;
  };
  const Case cases[] = {
      {"the opaque top left", 0, 0, 1, 1, true, false},
      {"the top right, holding the marked pixel", 1, 0, 1, 1, true, true},
      {"the marked pixel alone, half a unit", 1.5, 0.5, 0.5, 0.5, true, true},
      {"the pixel just below it", 1.5, 1, 0.5, 0.5, true, false},
      {"an area past the right edge", 1, 1, 1.5, 1, true, true},
      {"a clip between pixels, not a list of rectangles", 0.25, 0.25, 0.5, 0.5, true, true},
      {"the whole of an opaque snapshot", 0, 0, 2, 2, false, false},
      {"past the bottom of an opaque snapshot", 0, 0, 2, 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Context cr = drawing(target.get(), c.x, c.y, c.width, c.height);
    EXPECT_EQ(reaches(cr.get(), snapshot.get(), c.with_mask ? mask.get() : nullptr), c.reached);
  }
}

TEST(SnapshotPixels, ADrawingHoldsEitherOfTwoPicturesOnlyWhereItDraws) {
  // A caret's blink: two snapshots two units square at scale 2, apart in one pixel.
  std::vector<std::uint32_t> pixels(16, kSurface);
  const Surface off = picture(4, 2, pixels);
  pixels[1 * 4 + 1] = kCaret;
  const Surface on = picture(4, 2, pixels);
  const Surface neither = picture(4, 2, std::vector<std::uint32_t>(16, kCaret));
  // A window's buffer for part of it, as GTK makes one: it begins one unit into the window, where
  // the view also begins.
  const Surface buffer(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 6), cairo_surface_destroy);
  cairo_surface_set_device_scale(buffer.get(), 2, 2);
  cairo_surface_set_device_offset(buffer.get(), -2, -2);
  const auto view_drawing = [&](double x, double y, double width, double height) {
    Context cr(cairo_create(buffer.get()), cairo_destroy);
    cairo_translate(cr.get(), 1, 1);
    cairo_rectangle(cr.get(), x, y, width, height);
    cairo_clip(cr.get());
    return cr;
  };
  const auto draw_view = [&](cairo_surface_t* shown) { paint_picture(view_drawing(0, 0, 2, 2).get(), shown, nullptr); };

  draw_view(on.get());
  const Context whole = view_drawing(0, 0, 2, 2);
  EXPECT_TRUE(holds_either(whole.get(), on.get(), nullptr));
  EXPECT_TRUE(holds_either(whole.get(), off.get(), on.get()));
  EXPECT_FALSE(holds_either(whole.get(), off.get(), nullptr));
  EXPECT_FALSE(holds_either(whole.get(), neither.get(), off.get()));
  // Where the two agree, either holds; a drawing past the pictures holds neither.
  EXPECT_TRUE(holds_either(view_drawing(1, 1, 1, 1).get(), off.get(), nullptr));
  EXPECT_FALSE(holds_either(view_drawing(1, 1, 1.5, 1).get(), on.get(), off.get()));

  draw_view(off.get());
  EXPECT_TRUE(holds_either(whole.get(), off.get(), nullptr));
  EXPECT_TRUE(holds_either(whole.get(), on.get(), off.get()));
  EXPECT_FALSE(holds_either(whole.get(), on.get(), nullptr));
}

// Whether a hidden view's store has caught up with its page: it holds a fresh snapshot but for a few
// pixels a few levels off, and but for what a blink of the caret changes between two snapshots;
// pixels the snapshot does not hold opaque are not looked at, and a frame from before is told apart.
TEST(SnapshotPixels, ADrawingHoldsAPictureButForAFewPixelsOrLevels) {
  // Four pixels square at scale 1; the snapshot's last pixel is see-through.
  std::vector<std::uint32_t> fresh(16, kSurface);
  fresh[15] = 0x40000000;
  const Surface snapshot = picture(4, 1, fresh);
  const Surface mask(see_through_pixels(snapshot.get()), cairo_surface_destroy);
  std::vector<std::uint32_t> blinked = fresh;
  blinked[5] = kCaret;
  const Surface caret_on = picture(4, 1, blinked);
  const Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4), cairo_surface_destroy);
  const auto store = [&](std::vector<std::uint32_t> pixels) {
    paint_picture(drawing(target.get(), 0, 0, 4, 4).get(), picture(4, 1, pixels).get(), nullptr);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint32_t>&)> change;
    cairo_surface_t* second;
    bool held;
  };
  const Case cases[] = {
      {"the snapshot itself", [](auto&) {}, nullptr, true},
      {"a corner a few levels off", [](auto& p) { p[0] = 0xff232e40; }, nullptr, true},
      {"one pixel far off, within the count", [](auto& p) { p[3] = kCaret; }, nullptr, true},
      {"the caret of the other snapshot", [](auto& p) { p[5] = kCaret; }, caret_on.get(), true},
      {"whatever lies under a see-through pixel", [](auto& p) { p[15] = kCaret; }, nullptr, true},
      {"a frame from before: glyphs all over", [](auto& p) { for (int i : {1, 2, 3, 6, 9}) p[i] = kCaret; }, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint32_t> pixels = fresh;
    pixels[15] = kSurface;  // the store holds whatever it held there
    c.change(pixels);
    store(pixels);
    EXPECT_EQ(holds_but_for(drawing(target.get(), 0, 0, 4, 4).get(), snapshot.get(), c.second, mask.get(), 24, 2), c.held);
  }
  EXPECT_TRUE(draws_whole(drawing(target.get(), 0, 0, 4, 4).get(), 4, 4));
  EXPECT_FALSE(draws_whole(drawing(target.get(), 0, 0, 4, 3).get(), 4, 4));
  EXPECT_FALSE(draws_whole(drawing(target.get(), 1, 0, 3, 4).get(), 4, 4));
}

TEST(SnapshotPixels, PaintsThePictureInPlaceOfWhatIsDrawnWhereTheMaskIsSet) {
  constexpr std::uint32_t kDrawn = 0xffff0000;
  constexpr std::uint32_t kShadow = 0x40000000;
  const Surface shown = picture(3, 1, {0x00000000, kShadow, kCaret});
  const Surface mask(see_through_pixels(shown.get()), cairo_surface_destroy);
  struct Case {
    const char* what;
    cairo_surface_t* picture;
    cairo_surface_t* mask;
    std::vector<std::uint32_t> painted;
  };
  const Case cases[] = {
      // Not laid over what is drawn: a clear pixel clears it.
      {"through the mask", shown.get(), mask.get(), {0x00000000, kShadow, kDrawn}},
      {"whole", shown.get(), nullptr, {0x00000000, kShadow, kCaret}},
      {"no picture", nullptr, nullptr, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Surface target = picture(3, 1, {kDrawn, kDrawn, kDrawn});
    paint_picture(Context(cairo_create(target.get()), cairo_destroy).get(), c.picture, c.mask);
    EXPECT_EQ(pixels_of(target.get()), c.painted);
  }
}

}  // namespace
}  // namespace quillora
