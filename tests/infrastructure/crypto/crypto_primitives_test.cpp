#include "infrastructure/crypto/crypto_primitives.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <string_view>
#include <vector>

#include "support/abandonable_work.hpp"

namespace quillora::crypto {
namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string to_hex(Bytes bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

Bytes ascii(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// The AES-256 cases of the original GCM test vectors (McGrew and Viega): empty input, one zero
// block, and four blocks short of a full one with associated data.
TEST(Aes256GcmTest, MatchesPublishedVectors) {
  struct Case {
    const char* key;
    const char* nonce;
    const char* aad;
    const char* plaintext;
    const char* sealed;
  };
  const Case cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
       "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "feedfacedeadbeeffeedfacedeadbeefabaddad2",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de65"
       "7ba637b39",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
       "bcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
  };
  for (const auto& c : cases) {
    const auto key = hex(c.key), nonce = hex(c.nonce), aad = hex(c.aad), plain = hex(c.plaintext);
    const auto sealed = aes_256_gcm_seal(key, nonce, aad, plain);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(to_hex(*sealed), c.sealed);
    const auto opened = aes_256_gcm_open(key, nonce, aad, *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(to_hex(*opened), c.plaintext);
  }
}

TEST(Aes256GcmTest, AnyChangeFailsAuthentication) {
  const auto key = hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
  auto nonce = hex("a0a1a2a3a4a5a6a7a8a9aaab");
  auto aad = std::vector<std::uint8_t>(ascii("{\"header\":1}").begin(), ascii("{\"header\":1}").end());
  const auto sealed = *aes_256_gcm_seal(key, nonce, aad, ascii("a payload of some length"));

  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto flipped = sealed;
    flipped[i] ^= 0x01;
    EXPECT_EQ(aes_256_gcm_open(key, nonce, aad, flipped).error(), AeadFailure::Authentication) << "byte " << i;
  }
  auto other_aad = aad;
  other_aad.back() ^= 0x01;
  EXPECT_EQ(aes_256_gcm_open(key, nonce, other_aad, sealed).error(), AeadFailure::Authentication);
  auto other_nonce = nonce;
  other_nonce[0] ^= 0x80;
  EXPECT_EQ(aes_256_gcm_open(key, other_nonce, aad, sealed).error(), AeadFailure::Authentication);
  const std::vector<std::uint8_t> truncated(sealed.end() - AES_GCM_TAG_LEN + 1, sealed.end());
  EXPECT_EQ(aes_256_gcm_open(key, nonce, aad, truncated).error(), AeadFailure::Authentication);
  EXPECT_EQ(aes_256_gcm_open(key, nonce, aad, {}).error(), AeadFailure::Authentication);
}

TEST(Aes256GcmTest, WrongKeyOrNonceLengthIsASetupFailure) {
  const std::vector<std::uint8_t> key16(16, 7), key32(32, 7), nonce12(12, 1), nonce16(16, 1);
  EXPECT_FALSE(aes_256_gcm_seal(key16, nonce12, {}, ascii("x")).has_value());
  EXPECT_FALSE(aes_256_gcm_seal(key32, nonce16, {}, ascii("x")).has_value());
  const auto sealed = *aes_256_gcm_seal(key32, nonce12, {}, ascii("x"));
  EXPECT_EQ(aes_256_gcm_open(key16, nonce12, {}, sealed).error(), AeadFailure::Setup);
  EXPECT_EQ(aes_256_gcm_open(key32, nonce16, {}, sealed).error(), AeadFailure::Setup);
}

TEST(DigestTest, MatchesPublishedVectors) {
  // RFC 4231 test case 2, and the FIPS 180-2 "abc" and empty-message digests.
  EXPECT_EQ(to_hex(*hmac_sha256(ascii("Jefe"), ascii("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(to_hex(*sha256(ascii("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(*sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ConstantTimeEqualTest, ComparesContentAndLength) {
  EXPECT_TRUE(constant_time_equal(ascii("same bytes"), ascii("same bytes")));
  EXPECT_FALSE(constant_time_equal(ascii("same bytes"), ascii("same bytez")));
  EXPECT_FALSE(constant_time_equal(ascii("same"), ascii("same bytes")));
  EXPECT_TRUE(constant_time_equal({}, {}));
}

// Expected outputs made with Debian's argon2 command-line tool (package argon2, 0~20171227), e.g.
//   printf '%s' 'correct horse battery staple' | argon2 'quillora-salt-16' -id -t 3 -k 1024 -p 4 -l 32 -r
// with the password on standard input and no trailing line feed.
TEST(Argon2idTest, MatchesCommandLineToolVectors) {
  struct Case {
    const char* password;
    const char* salt;
    Argon2idParams params;
    const char* expected;
  };
  const Case cases[] = {
      {"correct horse battery staple", "quillora-salt-16", {8, 1, 1},
       "1f7b8553c727f2e88c4621e9fd6ba1037fe4f6375b95c28ae2e1635dee9034cd"},
      {"correct horse battery staple", "quillora-salt-16", {1024, 3, 4},
       "f9bd2766cce40813e58e83d882c9ff3ab0643692ca3c8c942bc83fce4ea419cc"},
      {"contrase\xc3\xb1" "a", "saltsaltsaltsalt", {256, 2, 8},
       "51bd8a95f0658001a938dd57c5edf8d25c2dfa05ad26b50858aba2732a3a36c9"},
      {"x", "quillora-salt-16", {64, 1, 2}, "58a6379232a584e8b7729006ef9c07a0bb6b6c442bab32afc32801ffad7683a6"},
  };
  for (const auto& c : cases) {
    const auto key = argon2id(ascii(c.password), ascii(c.salt), c.params, 32);
    ASSERT_TRUE(key.has_value()) << c.expected;
    EXPECT_EQ(to_hex(*key), c.expected);
  }
  // On a thread of its own, for a caller that may give it up: the same keys.
  AbandonmentScope scope(std::make_shared<Abandonment>());
  for (const auto& c : cases) {
    const auto key = argon2id(ascii(c.password), ascii(c.salt), c.params, 32);
    ASSERT_TRUE(key.has_value()) << c.expected;
    EXPECT_EQ(to_hex(*key), c.expected);
  }
}

// Given up before it is asked for (its call answered already), the heaviest derivation a file may ask
// for gives nothing, at once.
TEST(Argon2idTest, AnAbandonedDerivationGivesNothing) {
  const auto abandonment = std::make_shared<Abandonment>();
  abandonment->abandon();
  AbandonmentScope scope(abandonment);
  EXPECT_FALSE(argon2id(ascii("pw"), ascii("quillora-salt-16"), {262144, 10, 1}, 32).has_value());
}

// The one derivation at the vault defaults (64 MiB, 3 passes, 1 lane):
//   printf '%s' 'correct horse battery staple' | argon2 'quillora-salt-16' -id -t 3 -k 65536 -p 1 -l 32 -r
TEST(Argon2idTest, MatchesCommandLineToolAtVaultDefaults) {
  const auto key = argon2id(ascii("correct horse battery staple"), ascii("quillora-salt-16"), {65536, 3, 1}, 32);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(to_hex(*key), "102b837ba948ac2ea47bdfca25a9520df13ea4fa35931e72883fd7a8f9943c2a");
}

TEST(Argon2idTest, RefusesParametersArgon2DoesNotAccept) {
  const Argon2idParams refused[] = {
      {64, 0, 1},         // no pass
      {64, 1, 0},         // no lane
      {64, 1, 16777216},  // more lanes than Argon2 allows
      {7, 1, 1},          // less than 8 KiB per lane
      {31, 1, 4},
  };
  for (const auto& p : refused) {
    EXPECT_FALSE(argon2id(ascii("pw"), ascii("quillora-salt-16"), p, 32).has_value())
        << p.memory_cost_kib << "/" << p.iterations << "/" << p.parallelism;
  }
  EXPECT_FALSE(argon2id(ascii("pw"), ascii("7-bytes"), {64, 1, 1}, 32).has_value());
  EXPECT_TRUE(argon2id(ascii("pw"), ascii("8--bytes"), {64, 1, 1}, 32).has_value());
}

}  // namespace
}  // namespace quillora::crypto
