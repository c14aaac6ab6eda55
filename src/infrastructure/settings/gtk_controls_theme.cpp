#include "infrastructure/settings/gtk_controls_theme.hpp"

#include <gtk/gtk.h>

#include <array>

namespace quillora {

namespace {

// How GTK themes name their dark variant when it is a theme of its own.
constexpr std::array<std::string_view, 2> kDarkSuffixes{"-dark", "-Dark"};

// Just above the desktop's theme, which GTK lays at the settings' priority, so a user's own gtk.css
// and the program's own styles still win.
constexpr guint kVariantPriority = GTK_STYLE_PROVIDER_PRIORITY_SETTINGS + 1;

// The variant in force (owned by GTK, which keeps every named theme it loads). Main thread only.
GtkCssProvider* laid_variant = nullptr;

// Main thread only.
void apply(AppTheme theme) {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;  // no display: nothing draws controls
  GtkSettings* settings = gtk_settings_get_for_screen(screen);
  gchar* desktop_name = nullptr;
  g_object_get(settings, "gtk-theme-name", &desktop_name, nullptr);
  const auto variant = gtk_theme_variant(theme, desktop_name != nullptr ? desktop_name : "");
  g_free(desktop_name);
  GtkCssProvider* wanted = nullptr;
  if (variant) {
    wanted = gtk_css_provider_get_named(variant->name.c_str(),
                                        variant->variant.empty() ? nullptr : variant->variant.c_str());
  }
  if (wanted == laid_variant) return;
  if (laid_variant != nullptr) gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(laid_variant));
  laid_variant = wanted;
  if (laid_variant != nullptr) {
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(laid_variant), kVariantPriority);
  }
}

}  // namespace

std::optional<GtkThemeVariant> gtk_theme_variant(AppTheme theme, std::string_view desktop_theme_name) {
  if (theme == AppTheme::System) return std::nullopt;
  std::string_view name = desktop_theme_name;
  for (const std::string_view suffix : kDarkSuffixes) {
    if (name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  if (name.empty()) name = "Adwaita";  // GTK's own theme, which every GTK carries
  return GtkThemeVariant{std::string(name), theme == AppTheme::Dark ? "dark" : ""};
}

void GtkControlsTheme::follow(AppTheme theme) {
  app_.post_to_main([theme] { apply(theme); });
}

}  // namespace quillora
