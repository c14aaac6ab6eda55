// The launcher icons the build draws and the identity the package declares, held against what the
// program itself carries: the window icon compiled into it and its configuration's identity.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/app_config.hpp"
#include "platform/embedded_assets.hpp"

namespace quillora {
namespace {

struct PixbufRelease {
  void operator()(GdkPixbuf* pixbuf) const { g_object_unref(pixbuf); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufRelease>;

Pixbuf load_icon(int size) {
  const std::string path = std::string(QUILLORA_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) +
                           "/" + QUILLORA_APP_ID + ".png";
  GError* error = nullptr;
  Pixbuf pixbuf(gdk_pixbuf_new_from_file(path.c_str(), &error));
  if (error != nullptr) {
    ADD_FAILURE() << path << ": " << error->message;
    g_error_free(error);
  }
  return pixbuf;
}

TEST(PackagingIdentityTest, PackageDeclaresTheIdentityTheProgramCarries) {
  const auto identity = default_app_config().identity;
  EXPECT_EQ(identity.product_name, QUILLORA_PRODUCT_NAME);
  EXPECT_EQ(identity.version, QUILLORA_VERSION);
  EXPECT_EQ(identity.identifier, QUILLORA_APP_ID);
  EXPECT_EQ(identity.package_name, QUILLORA_PACKAGE_NAME);
  EXPECT_EQ(identity.description, QUILLORA_DESCRIPTION);
}

class LauncherIconTest : public testing::TestWithParam<int> {};

TEST_P(LauncherIconTest, IsSquareEightBitRgbaOfItsSize) {
  const int size = GetParam();
  const auto icon = load_icon(size);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon.get()), size);
  EXPECT_EQ(gdk_pixbuf_get_height(icon.get()), size);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon.get()));
  EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(icon.get()), 8);
}

// The icon group (16, 24, 32, 48, 64, 256) and the packaging icons (32, 128, 256).
INSTANTIATE_TEST_SUITE_P(HicolorSizes, LauncherIconTest, testing::Values(16, 24, 32, 48, 64, 128, 256));

// The window icon is the same logo at 32 pixels with its transparent corners filled with the
// window's background; the launcher's 32-pixel icon laid on that background must give it back.
// A small tolerance allows for rounding in the two compositing steps.
TEST(LauncherIconTest, ThirtyTwoPixelIconOnTheWindowBackgroundIsTheWindowIcon) {
  const auto icon = load_icon(32);
  ASSERT_NE(icon, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_n_channels(icon.get()), 4);
  const auto window_icon = embedded_page_assets().window_icon_rgba;
  ASSERT_EQ(window_icon.size(), 32u * 32u * 4u);

  const auto background = default_app_config().main_window.background;
  const int background_channels[3] = {background.red, background.green, background.blue};
  const int stride = gdk_pixbuf_get_rowstride(icon.get());
  const guint8* pixels = gdk_pixbuf_read_pixels(icon.get());
  int largest_difference = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const guint8* pixel = pixels + y * stride + x * 4;
      const int alpha = pixel[3];
      for (int channel = 0; channel < 3; ++channel) {
        const int laid = (pixel[channel] * alpha + background_channels[channel] * (255 - alpha) + 127) / 255;
        const int expected = window_icon[static_cast<std::size_t>((y * 32 + x) * 4 + channel)];
        largest_difference = std::max(largest_difference, std::abs(laid - expected));
      }
    }
  }
  EXPECT_LE(largest_difference, 2);
}

}  // namespace
}  // namespace quillora
