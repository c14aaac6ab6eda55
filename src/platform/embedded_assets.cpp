#include "platform/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace quillora {

const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view key) noexcept {
  const auto it = std::lower_bound(assets.files.begin(), assets.files.end(), key,
                                   [](const EmbeddedAsset& asset, std::string_view k) { return asset.key < k; });
  if (it == assets.files.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> out(asset.size);
  std::size_t decoded = out.size();
  // One extra byte of room would hide a stream longer than recorded; BrotliDecoderDecompress fails
  // on a stream that does not fit, which is what we want.
  const auto result = BrotliDecoderDecompress(asset.brotli.size(), asset.brotli.data(), &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) return std::nullopt;
  return out;
}

}  // namespace quillora
