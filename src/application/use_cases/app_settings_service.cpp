#include "application/use_cases/app_settings_service.hpp"

namespace quillora {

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
  if (auto saved = store_->save(settings_); !saved) {
    settings_ = previous;
    return std::unexpected(saved.error());
  }
  return settings_;
}

Result<AppSettings> AppSettingsService::set_language(AppLanguage language) {
  return change([language](AppSettings& settings) { settings.language = language; });
}

Result<AppSettings> AppSettingsService::set_theme(AppTheme theme) {
  return change([theme](AppSettings& settings) { settings.theme = theme; });
}

}  // namespace quillora
