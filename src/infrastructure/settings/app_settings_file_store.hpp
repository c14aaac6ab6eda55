#pragma once
// The app preferences in `app-settings.json` in the data folder.
//
// Written form (two-space pretty JSON, no final line feed; 41 bytes for the defaults):
//   {
//     "language": "es",
//     "theme": "dark"
//   }
// Read strictly: one JSON value with white space around it; an object where "language" and "theme"
// each occur at most once (missing ones take their defaults, other keys are skipped) or an array of
// at most two elements, language then theme; each value its exact-case text or the object form
// {"en": null}. Any breach makes the whole file unreadable.
//
// Thread safety: see AppSettingsStore. Construction does no I/O.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "application/ports/app_settings_store.hpp"

namespace quillora {

inline constexpr const char* kAppSettingsFileName = "app-settings.json";

class AppSettingsFileStore final : public AppSettingsStore {
 public:
  // `errors` receives the one diagnostic line of `load` (the process's error stream in the program).
  AppSettingsFileStore(std::filesystem::path path, std::ostream& errors);

  // No file (or a folder of that name): the defaults, silently. A file that cannot be read or is not
  // valid: the defaults and the line "Quillora could not read app-settings.json; using defaults: app
  // settings could not be read". Never writes, repairs or deletes the file.
  AppSettings load() override;
  // Replaces the file atomically (temporary file 0600 beside it, flushed, renamed, folder flushed),
  // creating the folder (0700) when missing.
  Result<void> save(const AppSettings& settings) override;

 private:
  std::filesystem::path path_;
  std::ostream& errors_;
};

// The preferences the bytes of `app-settings.json` hold, or nothing when they are not valid.
std::optional<AppSettings> read_app_settings(std::span<const std::uint8_t> bytes);
std::string write_app_settings(const AppSettings& settings);

}  // namespace quillora
