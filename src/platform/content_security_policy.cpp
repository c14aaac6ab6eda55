/*
 * Splits a policy at its semicolons, appends nonces to style-src and extra sources to script-src,
 * and joins it again: default-src 'self' with nonce abc becomes default-src 'self'; style-src
 * 'self' 'nonce-abc'.
 */
#include "platform/content_security_policy.hpp"

#include <vector>

namespace quillora {
namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Without a space, find gives npos and substr keeps the whole directive as its name.
std::string_view directive_name(std::string_view directive) { return directive.substr(0, directive.find(' ')); }

}  // namespace

std::string extend_content_security_policy(std::string_view base, std::span<const std::string> style_nonces,
                                           std::span<const std::string_view> script_sources) {
  std::vector<std::string> directives;
  // The last piece ends at size(), so start becomes size() + 1 and ends the loop; empty pieces are
  // dropped.
  for (std::size_t start = 0; start <= base.size();) {
    auto end = base.find(';', start);
    if (end == std::string_view::npos) end = base.size();
    const auto directive = trim(base.substr(start, end - start));
    if (!directive.empty()) directives.emplace_back(directive);
    start = end + 1;
  }

  // The reference points into the vector, so it holds only until another directive is added.
  auto find_or_add = [&directives](std::string_view name, std::string_view initial) -> std::string& {
    for (auto& directive : directives) {
      if (directive_name(directive) == name) return directive;
    }
    directives.emplace_back(initial);
    return directives.back();
  };

  // An empty list adds no directive, since a new style-src would take over from default-src for
  // styles.
  if (!style_nonces.empty()) {
    auto& style = find_or_add("style-src", "style-src 'self'");
    for (const auto& nonce : style_nonces) {
      style += " 'nonce-";
      style += nonce;
      style += '\'';
    }
  }
  if (!script_sources.empty()) {
    auto& script = find_or_add("script-src", "script-src 'self'");
    for (const auto source : script_sources) {
      script += ' ';
      script += source;
    }
  }

  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

}  // namespace quillora
