/*
 * Checks the addresses built for the program's own pages, the main window's defaults and the
 * reading of the automation flag from the command line.
 */
#include "platform/app_config.hpp"

#include <gtest/gtest.h>

#include "platform/desktop_options.hpp"

namespace quillora {
namespace {

TEST(AppConfigTest, PageAddressesAreOnTheShellScheme) {
  EXPECT_EQ(page_address("index.html"), "quillora://localhost/index.html");
  // A leading slash is not doubled, and the query goes through as it is.
  EXPECT_EQ(page_address("/index.html?window=spotlight"), "quillora://localhost/index.html?window=spotlight");
}

TEST(AppConfigTest, TheMainWindowStartsHiddenAndIsShownAnywayIfThePageNeverAsks) {
  const auto main = default_app_config().main_window;
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.visible);
  // Stops the test when empty, since the next line dereferences the optional.
  ASSERT_TRUE(main.reveal_fallback.has_value());
  EXPECT_GT(main.reveal_fallback->count(), 0);
}

TEST(DesktopOptionsTest, AutomationOnlyWhenAsked) {
  char program[] = "quillora";
  char automation[] = "--automation";
  // One character longer than the flag, so matching by prefix would fail here.
  char other[] = "--automationx";
  char* with[] = {program, automation};
  char* without[] = {program, other};
  char* alone[] = {program};
  EXPECT_TRUE(read_desktop_options(with).automation);
  EXPECT_FALSE(read_desktop_options(without).automation);
  EXPECT_FALSE(read_desktop_options(alone).automation);
}

}  // namespace
}  // namespace quillora
