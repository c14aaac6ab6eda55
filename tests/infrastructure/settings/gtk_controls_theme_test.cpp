// The native controls' theme on the real GTK of a private X display whose desktop asks for a dark
// theme (a settings.ini of its own), and the variant chosen over a desktop's theme name.
#include "infrastructure/settings/gtk_controls_theme.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "infrastructure/main_thread/gtk_display_session.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

using testing::GtkDisplaySession;
using testing::GtkTestApp;
using testing::TempFolder;

TEST(GtkThemeVariantTest, DarkAndLightLayTheDesktopThemesVariantAndSystemNothing) {
  struct Case {
    AppTheme theme;
    std::string desktop;
    std::optional<GtkThemeVariant> expected;
  };
  const Case cases[] = {
      {AppTheme::System, "Adwaita", std::nullopt},
      {AppTheme::System, "Adwaita-dark", std::nullopt},
      {AppTheme::Dark, "Adwaita", GtkThemeVariant{"Adwaita", "dark"}},
      {AppTheme::Dark, "Adwaita-dark", GtkThemeVariant{"Adwaita", "dark"}},
      {AppTheme::Dark, "Arc-Dark", GtkThemeVariant{"Arc", "dark"}},
      {AppTheme::Light, "Adwaita", GtkThemeVariant{"Adwaita", ""}},
      {AppTheme::Light, "Adwaita-dark", GtkThemeVariant{"Adwaita", ""}},
      // A name that is nothing but the suffix stays whole; no name at all is GTK's own theme.
      {AppTheme::Light, "-dark", GtkThemeVariant{"-dark", ""}},
      {AppTheme::Dark, "", GtkThemeVariant{"Adwaita", "dark"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gtk_theme_variant(c.theme, c.desktop), c.expected)
        << app_theme_text(c.theme) << " over \"" << c.desktop << '"';
  }
}

// What a popup list looks like (the brightness of a tree view's background in a popup window, as
// WebKit's select lists are built), and GTK's settings, which the page's colour scheme is read from.
struct GtkThemeState {
  bool dark_list = false;
  bool prefer_dark = false;
  std::string theme_name;
  friend bool operator==(const GtkThemeState&, const GtkThemeState&) = default;
};

void PrintTo(const GtkThemeState& state, std::ostream* out) {
  *out << "{dark list " << state.dark_list << ", prefer dark " << state.prefer_dark << ", \"" << state.theme_name
       << "\"}";
}

class GtkControlsThemeTest : public ::testing::Test {
 protected:
  // The desktop's own settings, read by GTK when the display session starts it: a dark desktop.
  static void SetUpTestSuite() {
    config_home_ = std::make_unique<TempFolder>();
    std::filesystem::create_directories(*config_home_ / "gtk-3.0");
    std::ofstream(*config_home_ / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=true\n";
    ::setenv("XDG_CONFIG_HOME", config_home_->path().c_str(), 1);
  }
  static void TearDownTestSuite() { config_home_.reset(); }

  void SetUp() override {
    std::string why;
    session_ = GtkDisplaySession::get(why);
    ASSERT_NE(session_, nullptr) << why;
    app_.emplace(*session_);
  }

  // What GTK shows once every choice posted so far has been applied: a list made afresh, and the
  // settings.
  GtkThemeState state() {
    GtkThemeState state;
    session_->run([&state] {
      GtkWidget* popup = gtk_window_new(GTK_WINDOW_POPUP);
      GtkWidget* list = gtk_tree_view_new();
      gtk_container_add(GTK_CONTAINER(popup), list);
      GdkRGBA* background = nullptr;
      gtk_style_context_get(gtk_widget_get_style_context(list), GTK_STATE_FLAG_NORMAL, "background-color", &background,
                            nullptr);
      state.dark_list = background != nullptr && background->red + background->green + background->blue < 1.5;
      gdk_rgba_free(background);
      gtk_widget_destroy(popup);

      gboolean prefer_dark = FALSE;
      gchar* name = nullptr;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
                   &name, nullptr);
      state.prefer_dark = prefer_dark == TRUE;
      state.theme_name = name != nullptr ? name : "";
      g_free(name);
    });
    return state;
  }

  static inline std::unique_ptr<TempFolder> config_home_;
  GtkDisplaySession* session_ = nullptr;
  std::optional<GtkTestApp> app_;
};

TEST_F(GtkControlsThemeTest, EachPreferenceDrawsTheListsInItsVariantAndLeavesGtksSettingsToTheDesktop) {
  // The desktop's: dark lists, and the settings that tell the page the desktop is dark.
  const GtkThemeState desktop{true, true, "Adwaita"};
  ASSERT_EQ(state(), desktop);
  GtkControlsTheme theme(*app_);
  const std::pair<AppTheme, bool> steps[] = {
      {AppTheme::Light, false}, {AppTheme::System, true}, {AppTheme::Dark, true},
      {AppTheme::Light, false}, {AppTheme::Light, false}, {AppTheme::System, true},
  };
  for (const auto& [preference, dark_list] : steps) {
    theme.follow(preference);
    EXPECT_EQ(state(), (GtkThemeState{dark_list, desktop.prefer_dark, desktop.theme_name}))
        << "after " << app_theme_text(preference);
  }
}

}  // namespace
}  // namespace quillora
