#pragma once
// The app preferences: interface language and colour theme. They belong to the program, not to a
// vault: not secret, not encrypted, and in force while the vault is locked.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillora {

enum class AppLanguage : std::uint8_t { Es = 0, En = 1 };
enum class AppTheme : std::uint8_t { Light = 0, Dark = 1, System = 2 };

struct AppSettings {
  AppLanguage language = AppLanguage::Es;
  AppTheme theme = AppTheme::Dark;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Text forms, as in `app-settings.json` and the command answers; exact case.
constexpr std::string_view app_language_text(AppLanguage language) noexcept {
  return language == AppLanguage::En ? "en" : "es";
}

constexpr std::string_view app_theme_text(AppTheme theme) noexcept {
  switch (theme) {
    case AppTheme::Light:
      return "light";
    case AppTheme::System:
      return "system";
    case AppTheme::Dark:
      break;
  }
  return "dark";
}

constexpr std::optional<AppLanguage> app_language_from_text(std::string_view text) noexcept {
  if (text == "es") return AppLanguage::Es;
  if (text == "en") return AppLanguage::En;
  return std::nullopt;
}

constexpr std::optional<AppTheme> app_theme_from_text(std::string_view text) noexcept {
  if (text == "light") return AppTheme::Light;
  if (text == "dark") return AppTheme::Dark;
  if (text == "system") return AppTheme::System;
  return std::nullopt;
}

}  // namespace quillora
