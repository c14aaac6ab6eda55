#pragma once
// The Content-Security-Policy header of a served page: the configured policy, extended per answer
// with the style nonces of that answer and with the build-time script hashes.

#include <span>
#include <string>
#include <string_view>

namespace quillora {

// `base` is a policy of directives separated by semicolons. Each nonce is added to "style-src" as
// 'nonce-<nonce>' and each script source to "script-src". A missing "script-src" is added starting
// from 'self': the page's own module script is an external file, which a hash alone does not
// admit, so a directive holding only the hash would block the page. Directives keep their order;
// new ones go last.
std::string extend_content_security_policy(std::string_view base, std::span<const std::string> style_nonces,
                                           std::span<const std::string_view> script_sources);

}  // namespace quillora
