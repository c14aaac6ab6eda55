/*
 * Converts the app settings to and from JSON text and ties that text to one file. Loading passes
 * from a file check through the bytes, the JSON parser and the record reader; a failure in reading
 * or decoding leaves an empty optional, which load turns into defaults and a line on the error
 * stream. Saving runs the other way and hands the finished text to the atomic writer.
 */
#include "infrastructure/settings/app_settings_file_store.hpp"

#include <ostream>
#include <string_view>

#include "infrastructure/storage/atomic_file_writer.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/unit_variant_reader.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

// Positions matter: read_record asks for language as 0 and theme as 1, and the array form follows
// the same order.
constexpr std::string_view kKeys[] = {"language", "theme"};
// The index found is cast straight to the enum, so both lists must keep the order of the
// enumerators: "dark" is at 1 and becomes the AppTheme whose value is 1.
constexpr std::string_view kLanguages[] = {"es", "en"};
constexpr std::string_view kThemes[] = {"light", "dark", "system"};

json::ReadResult<AppLanguage> read_language(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(index, read_unit_variant(value, kLanguages));
  return static_cast<AppLanguage>(index);
}

json::ReadResult<AppTheme> read_theme(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(index, read_unit_variant(value, kThemes));
  return static_cast<AppTheme>(index);
}

json::ReadResult<AppSettings> read_record(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKeys, json::kStoredRecordPolicy));
  AppSettings settings;
  QUILLORA_JSON_TRY(record.optional(0, settings.language, read_language));
  QUILLORA_JSON_TRY(record.optional(1, settings.theme, read_theme));
  return settings;
}

}  // namespace

std::optional<AppSettings> read_app_settings(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  auto settings = read_record(*value);
  if (!settings) return std::nullopt;
  return *settings;
}

std::string write_app_settings(const AppSettings& settings) {
  json::Writer writer(json::Layout::Pretty);
  writer.begin_object()
      .key("language")
      .string(app_language_text(settings.language))
      .key("theme")
      .string(app_theme_text(settings.theme))
      .end_object();
  return writer.take();
}

AppSettingsFileStore::AppSettingsFileStore(std::filesystem::path path, std::ostream& errors)
    : path_(std::move(path)), errors_(errors) {}

AppSettings AppSettingsFileStore::load() {
  if (!is_regular_file_at(path_)) return AppSettings{};
  const auto bytes = read_whole_file(path_);
  // Stays empty both when the read fails and when the content is invalid, so the two cases share
  // the report below.
  std::optional<AppSettings> settings;
  if (bytes) settings = read_app_settings(*bytes);
  if (settings) return *settings;
  errors_ << "Quillora could not read app-settings.json; using defaults: "
          << AppError(AppErrorKind::AppSettingsReadFailure).describe() << '\n';
  errors_.flush();
  return AppSettings{};
}

Result<void> AppSettingsFileStore::save(const AppSettings& settings) {
  const auto folder = path_.parent_path();
  // A bare file name has an empty parent path and is refused here, before anything is written.
  if (folder.empty() || !create_private_directories(folder)) {
    return std::unexpected(AppError(AppErrorKind::AppSettingsWriteFailure));
  }
  const std::string text = write_app_settings(settings);
  // Points into `text`, which must live until the write returns.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (!write_file_atomically(path_, std::span(bytes, text.size()))) {
    return std::unexpected(AppError(AppErrorKind::AppSettingsWriteFailure));
  }
  return {};
}

}  // namespace quillora
