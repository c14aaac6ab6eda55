#pragma once
// Answers the web view's requests for page files from the embedded table.
//
// A request's path is looked up as a key; a path that names no file is answered with the shell
// page, so every window address loads the page and the page routes by its query. HTML answers get
// a fresh random style nonce in place of each placeholder and a policy header carrying it.
// Thread safety: serve may be called from any thread at once if the random source allows it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedded_assets.hpp"
#include "support/random_source.hpp"

namespace quillora {

struct PageResponse {
  int status = 200;                     // 200, or 404 when not even the shell page exists, 500 on a damaged file
  std::string key;                      // the file served
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::string content_security_policy;  // the header's value; empty unless HTML
};

class PageServer {
 public:
  // The text in the shell page that each HTML answer replaces by a fresh nonce.
  static constexpr std::string_view kStyleNoncePlaceholder = "QUILLORA_STYLE_NONCE";

  // `assets` and `random` must outlive the server.
  PageServer(const EmbeddedAssets& assets, std::string base_policy, RandomSource& random);

  // `path` is the request's path, possibly with a query or fragment (both ignored).
  PageResponse serve(std::string_view path) const;

  // The table key a request path stands for: "" and "/" give "/index.html"; otherwise the path
  // with backslashes turned into slashes and exactly one leading slash.
  static std::string key_for_path(std::string_view path);

 private:
  const EmbeddedAsset* resolve(const std::string& key) const;
  std::string fresh_nonce() const;

  const EmbeddedAssets& assets_;
  std::string base_policy_;
  RandomSource& random_;
};

// The content type for a key, by its extension.
std::string_view content_type_for_key(std::string_view key);

}  // namespace quillora
