#pragma once
// The native controls' theme through GTK's settings: the popup lists of the page's selects, which
// WebKit draws with GTK, take the dark or light variant of the desktop's GTK theme as the app
// preference asks, and the desktop's own choice for `system`.
//
// The web engine reads the same settings for the page's `prefers-color-scheme`, so under `system`
// they are left exactly as the desktop gives them (an earlier choice of ours is undone): the page
// and the popups then resolve `system` alike, and follow a change of the desktop's choice live.
//
// Thread safety: see NativeControlsTheme. `app` must outlive this object.

#include <optional>
#include <string>
#include <string_view>

#include "application/ports/native_controls_theme.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

// What the program sets on GTK's settings over the desktop's values; empty: the desktop's own.
struct GtkThemeChoice {
  std::optional<bool> prefer_dark;        // gtk-application-prefer-dark-theme
  std::optional<std::string> theme_name;  // gtk-theme-name

  friend bool operator==(const GtkThemeChoice&, const GtkThemeChoice&) = default;
};

// The choice for `theme` over a desktop whose GTK theme is `desktop_theme_name`. Dark asks for the
// theme's dark variant. Light asks for none, and a desktop theme named as a dark variant
// ("Adwaita-dark") is replaced by the theme it is the variant of, since no setting turns a dark
// theme light.
GtkThemeChoice gtk_theme_choice(AppTheme theme, std::string_view desktop_theme_name);

class GtkControlsTheme final : public NativeControlsTheme {
 public:
  explicit GtkControlsTheme(AppHandle& app) : app_(app) {}

  void follow(AppTheme theme) override;

 private:
  AppHandle& app_;
};

}  // namespace quillora
