#include "platform/engine_memory.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace quillora {
namespace {

// The context is spelled out to carry the memory settings; it must stay the ephemeral one, or the
// pages' storage would be written under the user's data folder.
// WebKit makes its context only with a display: the `platform_engine_memory` test runs this under
// Xvfb.
TEST(EngineMemoryTest, TheWindowsContextKeepsNothingOnDisk) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  WebKitWebContext* context = new_ephemeral_web_context();
  ASSERT_NE(context, nullptr);
  EXPECT_TRUE(webkit_web_context_is_ephemeral(context));
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(webkit_website_data_manager_is_ephemeral(data));
  EXPECT_EQ(webkit_website_data_manager_get_base_data_directory(data), nullptr);
  g_object_unref(context);
}

}  // namespace
}  // namespace quillora
