/*
 * Checks how nonces and hashes are merged into a policy's text: nonces go to style-src, hashes to
 * script-src, and the other directives keep their place and wording.
 */
#include "platform/content_security_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app_config.hpp"

namespace quillora {
namespace {

TEST(ContentSecurityPolicyTest, ExtendsTheShippedPolicy) {
  // Nonces are given bare and come out as 'nonce-abc'; hashes are given already quoted and go in
  // unchanged.
  const std::vector<std::string> nonces{"abc"};
  const std::vector<std::string_view> hashes{"'sha256-X'"};
  EXPECT_EQ(extend_content_security_policy(default_app_config().content_security_policy, nonces, hashes),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-abc'; "
            "connect-src 'none'; base-uri 'none'; form-action 'none'; object-src 'none'; frame-src 'none'; "
            "child-src 'none'; script-src 'self' 'sha256-X'");
}

TEST(ContentSecurityPolicyTest, CasesOfExistingAndMissingDirectives) {
  struct Case {
    std::string base;
    std::vector<std::string> nonces;
    std::vector<std::string_view> hashes;
    std::string expected;
  };
  // A directive already there grows in place; a missing one is added at the end, starting from
  // 'self', but only when there is something to put in it. Separators come out as "; " with none
  // trailing, whatever the base had.
  const std::vector<Case> cases = {
      {"default-src 'self'", {}, {}, "default-src 'self'"},
      {"script-src 'self' ;style-src 'self'", {"n1", "n2"}, {"'h'"},
       "script-src 'self' 'h'; style-src 'self' 'nonce-n1' 'nonce-n2'"},
      {"default-src 'self';", {"n"}, {}, "default-src 'self'; style-src 'self' 'nonce-n'"},
      {"", {}, {"'h1'", "'h2'"}, "script-src 'self' 'h1' 'h2'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extend_content_security_policy(c.base, c.nonces, c.hashes), c.expected) << c.base;
  }
}

}  // namespace
}  // namespace quillora
