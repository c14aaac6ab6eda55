/*
 * Checks how a PageServer turns a requested path into a key, status, body, content type and
 * security policy. The first tests build small Brotli-compressed tables in memory, so they control
 * which files exist and can spoil one. The EmbeddedPageTest cases then run the server over the
 * page the build embedded, with the app's configured policy. Both take their nonces from a
 * FakeRandomSource, whose counter decides whether two answers share a nonce. The policy tests work
 * from the served bytes: they search the page text for the nonce and hash the script bodies
 * themselves.
 */
#include "platform/page_server.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fake_random_source.hpp"
#include "platform/app_config.hpp"
#include "platform/embedded_assets.hpp"

namespace quillora {
namespace {

using testing::FakeRandomSource;

std::string text_of(const PageResponse& response) { return std::string(response.body.begin(), response.body.end()); }

using Files = std::vector<std::pair<std::string, std::string>>;

// A small table made in the test, for the lookup order.
class SmallTable {
 public:
  // Built in two passes: keys_ and streams_ are filled first, and entries_ is made from them only
  // once they have stopped growing. An entry made inside the first loop could be left referring to
  // storage that a later push_back moves.
  explicit SmallTable(Files files) {
    // Callers may list files in any order. The pairs sort by key, so the lookup test's table
    // starts with /app.js although it is given last.
    std::sort(files.begin(), files.end());
    for (const auto& [key, content] : files) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
      // Holds the buffer's capacity going in and the compressed length coming out, which is why
      // the buffer is cut to it afterwards.
      std::size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, content.size(),
                            reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
      out.resize(size);
      keys_.push_back(key);
      streams_.push_back(std::move(out));
      sizes_.push_back(content.size());
    }
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], streams_[i], sizes_[i]});
    assets_ = EmbeddedAssets{entries_, hashes_, {}};
  }
  const EmbeddedAssets& assets() const { return assets_; }
  std::vector<EmbeddedAsset>& entries() { return entries_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<std::size_t> sizes_;
  std::vector<EmbeddedAsset> entries_;
  std::vector<std::string_view> hashes_;
  EmbeddedAssets assets_;
};

// The key is worked out from the text alone, with no table: /nope stays /nope although no such
// file need exist. An empty path and a lone slash both name the index page, a run of leading
// slashes shrinks to one, and backslashes turn into forward slashes.
TEST(PageServerTest, KeyForPathGivesOneLeadingSlashAndForwardSlashes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "/index.html"},     {"/", "/index.html"},          {"index.html", "/index.html"},
      {"//assets/a.js", "/assets/a.js"}, {"\\images\\icon.png", "/images/icon.png"}, {"/nope", "/nope"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(PageServer::key_for_path(path), key) << path;
}

// The key in the answer shows which step found the file. /guide has neither an exact match nor a
// /guide.html, so it ends at /guide/index.html; /nope misses at each step and gets the shell page
// with status 200, not 404. A query or fragment plays no part in the lookup.
TEST(PageServerTest, FallsBackToHtmlThenFolderIndexThenShellPage) {
  SmallTable table(Files{{"/index.html", "shell"}, {"/docs.html", "docs"}, {"/guide/index.html", "guide"}, {"/app.js", "js"}});
  FakeRandomSource random;
  PageServer server(table.assets(), "default-src 'self'", random);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/app.js", "/app.js"},       {"/app.js?v=1#top", "/app.js"}, {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"}, {"/nope", "/index.html"},     {"/index.html?window=spotlight", "/index.html"},
      {"", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const auto response = server.serve(path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.key, key) << path;
  }
}

TEST(PageServerTest, WithoutAShellPageAnUnknownPathIsNotFound) {
  SmallTable table(Files{{"/app.js", "js"}});
  FakeRandomSource random;
  PageServer server(table.assets(), "", random);
  EXPECT_EQ(server.serve("/nope").status, 404);
  EXPECT_EQ(server.serve("/app.js").status, 200);
}

// "shell" is 5 bytes, so its recorded length becomes 6 while the stream still unpacks to 5. The
// entry is changed after the table was assembled, so the test relies on assets() referring to
// entries_ and not to a copy. A file that is found but does not unpack as recorded gives 500, not
// the 404 of a missing one.
TEST(PageServerTest, ADamagedStoredFileIsAServerFailure) {
  SmallTable table(Files{{"/index.html", "shell"}});
  table.entries()[0].size += 1;  // the recorded length no longer matches the stream
  FakeRandomSource random;
  PageServer server(table.assets(), "", random);
  EXPECT_EQ(server.serve("/index.html").status, 500);
}

TEST(PageServerTest, ContentTypesFollowTheExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html"}, {"/a.js", "text/javascript"}, {"/a.css", "text/css"},
      {"/i.png", "image/png"},      {"/i.jpg", "image/jpeg"},     {"/x.bin", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for_key(key), type) << key;
}

// The real page, as the build embedded it.
class EmbeddedPageTest : public ::testing::Test {
 protected:
  // Declared before server because members are initialised in declaration order and the server is
  // constructed with it.
  FakeRandomSource random;
  PageServer server{embedded_page_assets(), default_app_config().content_security_policy, random};

  // Setting the counter before the call makes the nonce repeatable: two calls with the same
  // counter can be compared byte for byte, in both page and policy.
  PageResponse serve_with_counter(std::string_view path, std::uint8_t counter) {
    random.counter = counter;
    return server.serve(path);
  }
};

TEST_F(EmbeddedPageTest, EveryWindowAddressGetsTheShellPage) {
  const auto shell = serve_with_counter("/index.html", 7);
  ASSERT_EQ(shell.status, 200);
  EXPECT_EQ(shell.content_type, "text/html");
  for (const char* path : {"index.html?window=spotlight", "/nope", "/", "/index.html#anchor"}) {
    const auto response = serve_with_counter(path, 7);  // the same nonce, so the same bytes
    EXPECT_EQ(response.key, "/index.html") << path;
    EXPECT_EQ(response.body, shell.body) << path;
    EXPECT_EQ(response.content_security_policy, shell.content_security_policy) << path;
  }
}

// The counter is left alone between the two answers, so the random source moves on and the nonces
// must differ.
TEST_F(EmbeddedPageTest, EachHtmlAnswerCarriesAFreshNonceInPageAndPolicy) {
  std::vector<std::string> nonces;
  for (int i = 0; i < 2; ++i) {
    const auto response = server.serve("/index.html");
    // Kept in a named variable because the match refers into this string and is read after the
    // search.
    const auto text = text_of(response);
    EXPECT_EQ(text.find(PageServer::kStyleNoncePlaceholder), std::string::npos);
    std::smatch match;
    // The nonce is 32 lowercase hexadecimal digits, which is 16 bytes.
    ASSERT_TRUE(std::regex_search(text, match, std::regex("<style nonce=\"([0-9a-f]{32})\">")));
    const std::string nonce = match[1];
    std::smatch style;
    ASSERT_TRUE(std::regex_search(response.content_security_policy, style, std::regex("style-src ([^;]*)")));
    EXPECT_NE(style[1].str().find("'nonce-" + nonce + "'"), std::string::npos) << response.content_security_policy;
    nonces.push_back(nonce);
  }
  EXPECT_NE(nonces[0], nonces[1]);
}

// Builds the policy source for a script from its served bytes. The 32-byte digest becomes 44
// base64 characters plus a terminating zero, which fits the 64-byte buffer; the returned length
// leaves the zero out.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::array<unsigned char, 64> base64{};
  const int base64_length = EVP_EncodeBlock(base64.data(), digest.data(), 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64.data()), base64_length) + "'";
}

TEST_F(EmbeddedPageTest, ScriptSourceAllowsTheOwnOriginAndTheHashOfEveryScript) {
  const auto shell = server.serve("/index.html");
  std::smatch script_tag;
  const auto text = text_of(shell);
  ASSERT_TRUE(std::regex_search(text, script_tag, std::regex("<script type=\"module\" crossorigin src=\"([^\"]+)\">")));
  const auto entry = server.serve(script_tag[1].str());
  ASSERT_EQ(entry.key, script_tag[1].str());
  EXPECT_EQ(entry.content_type, "text/javascript");
  EXPECT_TRUE(entry.content_security_policy.empty());

  // The entry script and the scripts it loads later (the workspace), each by its own hash.
  std::vector<std::string> expected{"'self'"};
  // Walks the table instead of naming scripts, so a script added to the build is expected in the
  // policy too.
  for (const auto& asset : embedded_page_assets().files) {
    if (!asset.key.ends_with(".js")) continue;
    const auto script = server.serve(asset.key);
    ASSERT_EQ(script.status, 200) << asset.key;
    expected.push_back(sha256_source(script.body));
  }
  // At least 'self' and two script hashes, so the comparison below cannot pass on a build without
  // a second script.
  ASSERT_GE(expected.size(), 3u);
  ASSERT_NE(std::find(expected.begin(), expected.end(), sha256_source(entry.body)), expected.end());

  std::smatch script_src;
  ASSERT_TRUE(std::regex_search(shell.content_security_policy, script_src, std::regex("script-src ([^;]*)")));
  std::vector<std::string> sources;
  std::istringstream words(script_src[1].str());
  for (std::string word; words >> word;) sources.push_back(word);
  EXPECT_EQ(sources.front(), "'self'");
  // 'self' must come first, but the hashes may stand in any order, so both lists are sorted from
  // the second item on. Comparing whole lists also catches a source that is extra, missing or
  // repeated.
  std::sort(sources.begin() + 1, sources.end());
  std::sort(expected.begin() + 1, expected.end());
  EXPECT_EQ(sources, expected);
}

TEST_F(EmbeddedPageTest, ShellPageHasTheRequiredShape) {
  const auto text = text_of(server.serve("/index.html"));
  for (const char* part : {
           "<html lang=\"es\" data-theme=\"dark\" data-app-bootstrap=\"pending\">",
           "<meta charset=\"UTF-8\" />",
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
           "<meta name=\"description\" content=\"Quillora: local and secure credential manager.\" />",
           "<title>Quillora</title>",
           "<div id=\"root\"></div>",
       }) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
  const auto count = [&text](const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<script"), 1u);
  EXPECT_EQ(count("rel=\"stylesheet\" crossorigin"), 1u);
  EXPECT_EQ(count("<style nonce="), 1u);
}

TEST_F(EmbeddedPageTest, TheLogoIsServedAsAnImageWithoutPolicy) {
  const auto logo = server.serve("/images/icon.png");
  EXPECT_EQ(logo.key, "/images/icon.png");
  EXPECT_EQ(logo.content_type, "image/png");
  ASSERT_GE(logo.body.size(), 8u);
  // A PNG begins with the byte 0x89 followed by the letters PNG, so the P is at index 1.
  EXPECT_EQ(logo.body[1], 'P');
  EXPECT_TRUE(logo.content_security_policy.empty());
}

TEST(EmbeddedWindowIconTest, IsThirtyTwoPixelsSquareAndFullyOpaque) {
  const auto icon = embedded_page_assets().window_icon_rgba;
  ASSERT_EQ(icon.size(), static_cast<std::size_t>(kWindowIconSize * kWindowIconSize * 4));
  // Alpha is the fourth byte of each RGBA pixel, hence indices 3, 7, 11 and so on.
  for (std::size_t alpha = 3; alpha < icon.size(); alpha += 4) ASSERT_EQ(icon[alpha], 255) << alpha;
}

}  // namespace
}  // namespace quillora
