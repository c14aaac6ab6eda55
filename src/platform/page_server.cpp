/*
 * Turns a request path into a table key, finds and decompresses the asset and, for HTML, puts in
 * fresh nonces and builds the policy that lists them. PageServer::serve runs these steps in order
 * and returns early on a failure or once a file that is not HTML is unpacked. Requests share only
 * what the constructor was given, and the random source is drawn on just for nonces.
 */
#include "platform/page_server.hpp"

#include <array>

#include "platform/content_security_policy.hpp"

namespace quillora {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string_view content_type_for_key(std::string_view key) {
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".png")) return "image/png";
  if (ends_with(key, ".jpg") || ends_with(key, ".jpeg")) return "image/jpeg";
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (ends_with(key, ".ico")) return "image/x-icon";
  if (ends_with(key, ".json")) return "application/json";
  if (ends_with(key, ".woff2")) return "font/woff2";
  return "application/octet-stream";
}

PageServer::PageServer(const EmbeddedAssets& assets, std::string base_policy, RandomSource& random)
    : assets_(assets), base_policy_(std::move(base_policy)), random_(random) {}

std::string PageServer::key_for_path(std::string_view path) {
  std::string key(path);
  for (auto& c : key) {
    if (c == '\\') c = '/';
  }
  // A path of nothing but slashes finds no first character and is erased whole, so "///" becomes
  // "/index.html", while "\\a\b" becomes "/a/b".
  const auto first = key.find_first_not_of('/');
  key.erase(0, first == std::string::npos ? key.size() : first);
  if (key.empty()) key = "index.html";
  return "/" + key;
}

// The first match wins: "/help" is tried as "/help", "/help.html" and "/help/index.html" before
// the shell page. Null means that even the shell page is absent.
const EmbeddedAsset* PageServer::resolve(const std::string& key) const {
  if (const auto* asset = find_asset(assets_, key)) return asset;
  if (const auto* asset = find_asset(assets_, key + ".html")) return asset;
  if (const auto* asset = find_asset(assets_, key + "/index.html")) return asset;
  return find_asset(assets_, "/index.html");
}

std::string PageServer::fresh_nonce() const {
  std::array<std::uint8_t, 16> bytes{};
  random_.fill(bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string nonce;
  nonce.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    // High half first: 0x3f gives "3f", so 16 bytes make 32 characters.
    nonce.push_back(hex[b >> 4]);
    nonce.push_back(hex[b & 0xF]);
  }
  return nonce;
}

PageResponse PageServer::serve(std::string_view path) const {
  path = path.substr(0, path.find_first_of("?#"));
  PageResponse response;
  const auto* asset = resolve(key_for_path(path));
  if (asset == nullptr) {
    response.status = 404;
    return response;
  }
  // Set before unpacking, so a 500 answer still names the file that failed.
  response.key = std::string(asset->key);
  response.content_type = std::string(content_type_for_key(asset->key));
  auto bytes = decompress_asset(*asset);
  if (!bytes) {
    response.status = 500;
    return response;
  }
  response.body = std::move(*bytes);
  if (!ends_with(asset->key, ".html")) return response;

  std::vector<std::string> nonces;
  std::string text(response.body.begin(), response.body.end());
  for (auto at = text.find(kStyleNoncePlaceholder); at != std::string::npos;
       at = text.find(kStyleNoncePlaceholder, at)) {
    nonces.push_back(fresh_nonce());
    text.replace(at, kStyleNoncePlaceholder.size(), nonces.back());
    // The search resumes after the inserted nonce. Each placeholder gets its own, and all of them
    // must reach the policy below.
    at += nonces.back().size();
  }
  response.body.assign(text.begin(), text.end());
  response.content_security_policy = extend_content_security_policy(base_policy_, nonces, assets_.script_hashes);
  return response;
}

}  // namespace quillora
