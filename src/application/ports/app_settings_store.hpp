#pragma once
// Where the app preferences are kept between runs (`app-settings.json` in the data folder).
//
// Thread safety: `load` runs once at start-up before any command; `save` is called only by
// AppSettingsService under its own preferences lock, so two saves never overlap and the store needs
// no lock of its own. Never called while the session lock is held. Both block on file I/O.

#include "domain/app_error.hpp"
#include "domain/app_settings.hpp"

namespace quillora {

class AppSettingsStore {
 public:
  virtual ~AppSettingsStore() = default;

  // The stored preferences. Never fails: a missing file gives the defaults silently; a file that
  // cannot be read or parsed gives the defaults and one line on the error stream.
  virtual AppSettings load() = 0;

  // Replaces the stored preferences with `settings` (both values, in one step).
  // AppSettingsWriteFailure on any failure; the stored file then keeps its previous content.
  virtual Result<void> save(const AppSettings& settings) = 0;
};

}  // namespace quillora
