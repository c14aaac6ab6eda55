#include "platform/engine_memory.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace quillora {
namespace {

// The context is spelled out to carry the memory settings; it must stay the ephemeral one, or the
// pages' storage would be written under the user's data folder. A setting that WebKit refuses says
// so only through a critical message, made fatal here.
// WebKit makes its context only with a display: the `platform_engine_memory` test runs this under
// Xvfb.
TEST(EngineMemoryTest, TheWindowsContextKeepsNothingOnDiskAndTakesItsSettings) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "needs a display";
  const GLogLevelFlags fatal = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
  g_log_set_always_fatal(static_cast<GLogLevelFlags>(fatal | G_LOG_LEVEL_CRITICAL));
  WebKitWebContext* context = new_ephemeral_web_context();
  g_log_set_always_fatal(fatal);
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
