#include "infrastructure/settings/gtk_controls_theme.hpp"

#include <gtk/gtk.h>

#include <array>

namespace quillora {

namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";
constexpr const char* kThemeName = "gtk-theme-name";

// How GTK themes name their dark variant when it is a theme of its own.
constexpr std::array<std::string_view, 2> kDarkSuffixes{"-dark", "-Dark"};

// Main thread only.
void apply(AppTheme theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;  // no display: nothing draws controls
  // One notification per property at the thaw, so the engine and GTK reload the theme once.
  g_object_freeze_notify(G_OBJECT(settings));
  // Back to the desktop's values first: they are what `system` means and what the choice is made over.
  gtk_settings_reset_property(settings, kPreferDark);
  gtk_settings_reset_property(settings, kThemeName);
  gchar* desktop_name = nullptr;
  g_object_get(settings, kThemeName, &desktop_name, nullptr);
  const GtkThemeChoice choice = gtk_theme_choice(theme, desktop_name != nullptr ? desktop_name : "");
  g_free(desktop_name);
  if (choice.prefer_dark) g_object_set(settings, kPreferDark, *choice.prefer_dark ? TRUE : FALSE, nullptr);
  if (choice.theme_name) g_object_set(settings, kThemeName, choice.theme_name->c_str(), nullptr);
  g_object_thaw_notify(G_OBJECT(settings));
}

}  // namespace

GtkThemeChoice gtk_theme_choice(AppTheme theme, std::string_view desktop_theme_name) {
  switch (theme) {
    case AppTheme::System:
      return {};
    case AppTheme::Dark:
      return {.prefer_dark = true, .theme_name = std::nullopt};
    case AppTheme::Light:
      break;
  }
  GtkThemeChoice light{.prefer_dark = false, .theme_name = std::nullopt};
  for (const std::string_view suffix : kDarkSuffixes) {
    if (desktop_theme_name.size() > suffix.size() && desktop_theme_name.ends_with(suffix)) {
      light.theme_name = std::string(desktop_theme_name.substr(0, desktop_theme_name.size() - suffix.size()));
    }
  }
  return light;
}

void GtkControlsTheme::follow(AppTheme theme) {
  app_.post_to_main([theme] { apply(theme); });
}

}  // namespace quillora
