/*
 * Keeps the settings in memory and turns each setter into one locked round: copy the old value,
 * apply a small lambda, compare, save, and only then tell the native theme. The setters differ
 * just in the field their lambda assigns; `change` holds the other steps. Reads take the same
 * mutex, so `get` waits for a round in progress.
 */
#include "application/use_cases/app_settings_service.hpp"

namespace quillora {

AppSettingsService::AppSettingsService(std::shared_ptr<AppSettingsStore> store, AppSettings initial,
                                       std::shared_ptr<NativeControlsTheme> native_theme)
    : store_(std::move(store)), native_theme_(std::move(native_theme)), settings_(initial) {
  // Tests the member, since the parameter was moved from above and is null by now.
  if (native_theme_) native_theme_->follow(settings_.theme);
}

AppSettings AppSettingsService::get() {
  auto guard = mutex_.lock();
  if (guard.poisoned()) return AppSettings{};
  return settings_;
}

template <class Change>
Result<AppSettings> AppSettingsService::change(Change apply) {
  auto guard = mutex_.lock();
  if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
  const AppSettings previous = settings_;
  apply(settings_);
  if (settings_ == previous) return settings_;
  // A failed save puts every field back from the copy and returns before the theme call, so the
  // controls are not told of a value that was not stored.
  if (auto saved = store_->save(settings_); !saved) {
    settings_ = previous;
    return std::unexpected(saved.error());
  }
  // Still under the lock, so two changes reach the controls in the order they were saved.
  if (native_theme_ && settings_.theme != previous.theme) native_theme_->follow(settings_.theme);
  return settings_;
}

Result<AppSettings> AppSettingsService::set_language(AppLanguage language) {
  return change([language](AppSettings& settings) { settings.language = language; });
}

Result<AppSettings> AppSettingsService::set_theme(AppTheme theme) {
  return change([theme](AppSettings& settings) { settings.theme = theme; });
}

}  // namespace quillora
