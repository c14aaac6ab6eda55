// The native controls' theme on the real GTK settings of a private X display whose desktop asks for
// a dark theme (a settings.ini of its own), and the choice made over a desktop's theme name.
#include "infrastructure/settings/gtk_controls_theme.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "infrastructure/main_thread/gtk_display_session.hpp"

namespace quillora {
namespace {

using testing::GtkDisplaySession;
using testing::GtkTestApp;

TEST(GtkThemeChoiceTest, DarkAsksForTheVariantLightForNoneAndSystemLeavesTheDesktopAlone) {
  struct Case {
    AppTheme theme;
    std::string desktop;
    GtkThemeChoice expected;
  };
  const Case cases[] = {
      {AppTheme::System, "Adwaita", {}},
      {AppTheme::System, "Adwaita-dark", {}},
      {AppTheme::Dark, "Adwaita", {.prefer_dark = true, .theme_name = std::nullopt}},
      {AppTheme::Dark, "Adwaita-dark", {.prefer_dark = true, .theme_name = std::nullopt}},
      {AppTheme::Light, "Adwaita", {.prefer_dark = false, .theme_name = std::nullopt}},
      {AppTheme::Light, "Adwaita-dark", {.prefer_dark = false, .theme_name = "Adwaita"}},
      {AppTheme::Light, "Arc-Dark", {.prefer_dark = false, .theme_name = "Arc"}},
      // A name that is nothing but the suffix names no lighter theme.
      {AppTheme::Light, "-dark", {.prefer_dark = false, .theme_name = std::nullopt}},
      {AppTheme::Light, "", {.prefer_dark = false, .theme_name = std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gtk_theme_choice(c.theme, c.desktop), c.expected)
        << app_theme_text(c.theme) << " over \"" << c.desktop << '"';
  }
}

struct GtkThemeState {
  bool prefer_dark = false;
  std::string theme_name;
  friend bool operator==(const GtkThemeState&, const GtkThemeState&) = default;
};

void PrintTo(const GtkThemeState& state, std::ostream* out) {
  *out << "{prefer dark " << state.prefer_dark << ", \"" << state.theme_name << "\"}";
}

class GtkControlsThemeTest : public ::testing::Test {
 protected:
  // The desktop's own settings, read by GTK when the display session starts it: a dark desktop.
  static void SetUpTestSuite() {
    const auto home = std::filesystem::temp_directory_path() / ("quillora-gtk-theme-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home / "gtk-3.0");
    std::ofstream(home / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-theme-name=Adwaita-dark\ngtk-application-prefer-dark-theme=true\n";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  }

  void SetUp() override {
    std::string why;
    session_ = GtkDisplaySession::get(why);
    ASSERT_NE(session_, nullptr) << why;
    app_.emplace(*session_);
  }

  // What GTK's settings hold once every choice posted so far has been applied.
  GtkThemeState state() {
    GtkThemeState state;
    session_->run([&state] {
      gboolean prefer_dark = FALSE;
      gchar* name = nullptr;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                   &name, nullptr);
      state = {prefer_dark == TRUE, name != nullptr ? name : ""};
      g_free(name);
    });
    return state;
  }

  GtkDisplaySession* session_ = nullptr;
  std::optional<GtkTestApp> app_;
};

TEST_F(GtkControlsThemeTest, EachPreferenceSetsGtkAndSystemPutsTheDesktopsOwnBack) {
  const GtkThemeState desktop{true, "Adwaita-dark"};
  ASSERT_EQ(state(), desktop);
  GtkControlsTheme theme(*app_);
  const std::pair<AppTheme, GtkThemeState> steps[] = {
      {AppTheme::Light, {false, "Adwaita"}},
      {AppTheme::System, desktop},
      {AppTheme::Dark, {true, "Adwaita-dark"}},
      {AppTheme::Light, {false, "Adwaita"}},
      {AppTheme::Dark, {true, "Adwaita-dark"}},
      {AppTheme::System, desktop},
  };
  for (const auto& [preference, expected] : steps) {
    theme.follow(preference);
    EXPECT_EQ(state(), expected) << "after " << app_theme_text(preference);
  }
}

}  // namespace
}  // namespace quillora
