#pragma once
// The app preferences in memory, saved through the AppSettingsStore on every change. The native
// controls, when given, follow the theme in force from the start and after every saved change.
//
// Thread safety: every member may be called from any thread at once. One mutex of its own orders
// reads and changes and is held across the save, so a reader never sees an unsaved value and two
// changes never reach the file out of order. It is never taken together with the session lock.

#include <memory>

#include "application/ports/app_settings_store.hpp"
#include "application/ports/native_controls_theme.hpp"
#include "support/poisonable_mutex.hpp"

namespace quillora {

class AppSettingsService {
 public:
  // `initial` is what the store's `load` gave at start-up; `native_theme` may be null.
  AppSettingsService(std::shared_ptr<AppSettingsStore> store, AppSettings initial,
                     std::shared_ptr<NativeControlsTheme> native_theme = nullptr);

  AppSettingsService(const AppSettingsService&) = delete;
  AppSettingsService& operator=(const AppSettingsService&) = delete;

  // The current preferences; the defaults when a change failed fatally while holding the lock.
  // Never blocks on I/O except to wait for a save in progress.
  AppSettings get();

  // The preferences after the change. Setting the value already held writes nothing. When the save
  // fails, the previous values stay in force and the store's AppSettingsWriteFailure is answered.
  // SessionUnavailable when the lock is poisoned. Blocks on file I/O.
  Result<AppSettings> set_language(AppLanguage language);
  Result<AppSettings> set_theme(AppTheme theme);

 private:
  template <class Change>
  Result<AppSettings> change(Change apply);

  std::shared_ptr<AppSettingsStore> store_;
  std::shared_ptr<NativeControlsTheme> native_theme_;
  PoisonableMutex mutex_;
  AppSettings settings_;
};

}  // namespace quillora
