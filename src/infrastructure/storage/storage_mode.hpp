#pragma once
// Where the vault file lives: the local data folder or the OneDrive app folder. Its text form in
// `sync-location.json` is "local" or "oneDrive", exact case.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillora {

enum class StorageMode : std::uint8_t { Local, OneDrive };

constexpr std::string_view storage_mode_text(StorageMode mode) noexcept {
  return mode == StorageMode::OneDrive ? "oneDrive" : "local";
}

constexpr std::optional<StorageMode> storage_mode_from_text(std::string_view text) noexcept {
  if (text == "local") return StorageMode::Local;
  if (text == "oneDrive") return StorageMode::OneDrive;
  return std::nullopt;
}

}  // namespace quillora
