#include "interface/desktop/commands/app_settings_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

namespace {

AppLanguage to_app_language(dto::AppLanguageDto language) {
  return language == dto::AppLanguageDto::En ? AppLanguage::En : AppLanguage::Es;
}

AppTheme to_app_theme(dto::AppThemeDto theme) {
  switch (theme) {
    case dto::AppThemeDto::Light: return AppTheme::Light;
    case dto::AppThemeDto::System: return AppTheme::System;
    case dto::AppThemeDto::Dark: break;
  }
  return AppTheme::Dark;
}

}  // namespace

// Reads the preferences in memory and cannot fail (a poisoned lock reads as the defaults). It still
// runs on a pool thread: a change being saved holds the preferences lock across its file write, and
// the main thread must not wait for that.
void get_app_settings(CommandRoad& call) {
  call.unaffected_by_lock();
  call.run_job([settings = call.state().app_settings]() -> Result<AppSettings> { return settings->get(); },
               dto::write_app_settings);
}

void set_app_language(CommandRoad& call) {
  auto request = call.take_request<dto::SetAppLanguageRequest>();
  if (!request) return;
  call.unaffected_by_lock();
  call.run_job([settings = call.state().app_settings, language = to_app_language(request->language)] {
    return settings->set_language(language);
  }, dto::write_app_settings);
}

void set_app_theme(CommandRoad& call) {
  auto request = call.take_request<dto::SetAppThemeRequest>();
  if (!request) return;
  call.unaffected_by_lock();
  call.run_job([settings = call.state().app_settings, theme = to_app_theme(request->theme)] {
    return settings->set_theme(theme);
  }, dto::write_app_settings);
}

}  // namespace quillora::commands
