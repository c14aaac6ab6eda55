#pragma once
// The native controls' theme through GTK's styles: the popup lists of the page's selects, which
// WebKit draws with GTK, take the dark or light variant of the desktop's GTK theme as the app
// preference asks, and the desktop's own look for `system`.
//
// The variant is laid over the desktop's theme as a style provider of the screen, just above the
// theme's own. GTK's settings (gtk-application-prefer-dark-theme, gtk-theme-name) are left alone on
// purpose: WebKit reads them for the page's `prefers-color-scheme`, which must keep telling the
// desktop's own choice, since that is what the preference `system` resolves to in the page.
//
// Thread safety: see NativeControlsTheme. `app` must outlive this object.

#include <optional>
#include <string>
#include <string_view>

#include "application/ports/native_controls_theme.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

// A GTK theme by name and variant ("dark", or empty for the theme itself).
struct GtkThemeVariant {
  std::string name;
  std::string variant;

  friend bool operator==(const GtkThemeVariant&, const GtkThemeVariant&) = default;
};

// The variant laid over a desktop whose GTK theme is `desktop_theme_name`, for `theme`; none for
// system. A desktop theme named as a dark variant ("Adwaita-dark") counts as the theme it is the
// variant of, so light can undo it.
std::optional<GtkThemeVariant> gtk_theme_variant(AppTheme theme, std::string_view desktop_theme_name);

class GtkControlsTheme final : public NativeControlsTheme {
 public:
  explicit GtkControlsTheme(AppHandle& app) : app_(app) {}

  void follow(AppTheme theme) override;

 private:
  AppHandle& app_;
};

}  // namespace quillora
