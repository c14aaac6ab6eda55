/*
 * Converts the storage mode to the text of the settings file and back. Reading passes the bytes
 * through the JSON parser and then read_mode, which looks for the one key in kKeys and matches its
 * value against kModes. A failure at either stage ends as an empty optional, so the caller learns
 * that the file is unusable but not why.
 */
#include "infrastructure/storage/sync_location_file.hpp"

#include <string_view>

#include "infrastructure/storage/unit_variant_reader.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_writer.hpp"

namespace quillora {
namespace {

constexpr std::string_view kKeys[] = {"mode"};
// The order is fixed by read_mode, which takes index 1 as OneDrive and index 0 as Local.
constexpr std::string_view kModes[] = {"local", "oneDrive"};

json::ReadResult<StorageMode> read_mode(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kKeys, json::kStoredRecordPolicy));
  StorageMode mode = StorageMode::Local;
  QUILLORA_JSON_TRY(record.required(0, mode, [](json::Value& field) -> json::ReadResult<StorageMode> {
    QUILLORA_JSON_TRY_ASSIGN(index, read_unit_variant(field, kModes));
    return index == 1 ? StorageMode::OneDrive : StorageMode::Local;
  }));
  return mode;
}

}  // namespace

std::optional<StorageMode> read_sync_location(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  auto mode = read_mode(*value);
  if (!mode) return std::nullopt;
  return *mode;
}

std::string write_sync_location(StorageMode mode) {
  json::Writer writer(json::Layout::Pretty);
  writer.begin_object().key("mode").string(storage_mode_text(mode)).end_object();
  return writer.take();
}

}  // namespace quillora
