/*
 * Checks the key derived from a master password and the verifier that tells the right key from a
 * wrong one. Fixed inputs are compared with hex values computed by outside tools, so a change in
 * label, algorithm or byte order shows up as a different value. The refusal tests then change one
 * thing at a time and look at the kind of error.
 */
#include "infrastructure/crypto/vault_key.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // High half first: 0x1f gives "1" and then "f".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

std::vector<std::uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

// Bytes 0 to 31, the same key as `bytes(range(32))` in the Python cross-check.
std::vector<std::uint8_t> counting_key() {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// Every vault file carries this verifier for its key; the value pins the label, because a changed
// label makes every existing vault refuse its right password. Cross-checked with Python:
//   hmac.new(bytes(range(32)), b'quillora-vault-key-check', hashlib.sha256).hexdigest()
TEST(VaultKeyTest, VerifierIsHmacSha256OfTheFixedLabel) {
  const auto verifier = compute_key_verifier(counting_key());
  ASSERT_TRUE(verifier.has_value());
  EXPECT_EQ(to_hex(*verifier), "ba3df36447dccc2ec630dec523ace5a1021e9ec4496b4abeac2fb28fa137ac20");
}

TEST(VaultKeyTest, CheckAcceptsOnlyTheKeysOwnVerifier) {
  const auto key = counting_key();
  const auto verifier = *compute_key_verifier(key);
  EXPECT_TRUE(check_key_verifier(key, verifier).has_value());

  const std::vector<std::uint8_t> full(verifier.begin(), verifier.end());
  std::vector<std::vector<std::uint8_t>> refused = {
      std::vector<std::uint8_t>(full.begin(), full.end() - 1),  // 31 bytes, a valid prefix
      [&] { auto v = full; v.push_back(0); return v; }(),       // 33 bytes
      {},
  };
  // One changed bit at each position in turn, so a comparison that skipped any byte would accept
  // one of these.
  for (std::size_t i = 0; i < full.size(); ++i) {
    auto v = full;
    v[i] ^= 0x80;
    refused.push_back(v);
  }
  for (const auto& stored : refused) {
    const auto result = check_key_verifier(key, stored);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), AppErrorKind::InvalidMasterPassword);
  }
  // The opposite case: the verifier is intact and the key differs by one bit, its last byte going
  // from 0x1f to 0x1e.
  auto other_key = key;
  other_key[31] ^= 1;
  EXPECT_EQ(check_key_verifier(other_key, verifier).error().kind(), AppErrorKind::InvalidMasterPassword);
}

// printf '%s' 'correct horse battery staple' | argon2 'quillora-salt-16' -id -t 1 -k 8 -p 1 -l 32 -r
TEST(VaultKeyTest, DerivesArgon2idOfThePasswordBytesUnchanged) {
  const auto key = derive_vault_key("correct horse battery staple", ascii("quillora-salt-16"), 8, 1, 1);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(to_hex(*key), "1f7b8553c727f2e88c4621e9fd6ba1037fe4f6375b95c28ae2e1635dee9034cd");
  // A leading space has to give another key, which shows that the password is not trimmed.
  const auto padded = derive_vault_key(" correct horse battery staple", ascii("quillora-salt-16"), 8, 1, 1);
  ASSERT_TRUE(padded.has_value());
  EXPECT_NE(*padded, *key);
}

TEST(VaultKeyTest, RefusedParametersGiveCryptoFailure) {
  // Argon2 needs every cost parameter to be at least 1, so the 0 is refused.
  EXPECT_EQ(derive_vault_key("pw", ascii("quillora-salt-16"), 8, 0, 1).error().kind(), AppErrorKind::CryptoFailure);
  // The salt has 5 bytes, fewer than the 8 that Argon2 requires.
  EXPECT_EQ(derive_vault_key("pw", ascii("short"), 8, 1, 1).error().kind(), AppErrorKind::CryptoFailure);
}

}  // namespace
}  // namespace quillora
