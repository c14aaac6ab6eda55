#pragma once
// The page files compiled into the program, Brotli-compressed, looked up by path key
// ("/index.html", "/assets/index-<tag>.js"), and the program's window icon. The table is made at
// build time from the page build's output; nothing is read from disk at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillora {

struct EmbeddedAsset {
  std::string_view key;                    // absolute path with forward slashes
  std::span<const std::uint8_t> brotli;    // one Brotli stream
  std::size_t size = 0;                    // bytes once decompressed
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> files;           // sorted by key
  // Content-security sources every served page adds for scripts: "'sha256-<Base64>'" of each
  // script bundle, computed at build time.
  std::span<const std::string_view> script_hashes;
  // The default window icon: kWindowIconSize square, 8-bit RGBA rows from the top, fully opaque.
  // Empty: the toolkit's own icon.
  std::span<const std::uint8_t> window_icon_rgba;
};

inline constexpr int kWindowIconSize = 32;

// The file with exactly this key, or null.
const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view key) noexcept;

// The file's bytes, or nothing when the stored stream is damaged or has the wrong length.
std::optional<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

// Made by the build from the page build's output (generated source, library
// quillora_embedded_assets).
const EmbeddedAssets& embedded_page_assets() noexcept;

}  // namespace quillora
