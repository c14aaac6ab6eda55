#include "infrastructure/crypto/crypto_transfer_cipher.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "domain/transfer_envelope.hpp"
#include "domain/transfer_package.hpp"
#include "domain/vault_key_material.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

constexpr std::string_view kPassword = "Export-Password-2024";
using File = std::vector<std::uint8_t>;

File file_of(std::string_view text) { return {text.begin(), text.end()}; }
std::string text_of(const File& file) { return {file.begin(), file.end()}; }
SecretBytes secret(std::string_view text) { return SecretBytes(text.begin(), text.end()); }
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
    lines.emplace_back(text.substr(start, at - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

AppErrorKind open_error(const Result<SecretBytes>& opened) {
  EXPECT_FALSE(opened.has_value());
  return opened ? AppErrorKind::SessionUnavailable : opened.error().kind();
}

// A file sealed step by step as seal does, but with the parameters given (cheap ones keep tests
// fast) and with the chosen salt and nonce lengths, so that only the value under test is wrong.
struct Cheap {
  std::uint32_t memory_cost_kib = KDF_MEMORY_KIB_MIN;
  std::uint32_t iterations = 1;
  std::uint32_t parallelism = 1;
  std::size_t salt_len = TRANSFER_SALT_LEN;
  std::size_t nonce_len = TRANSFER_NONCE_LEN;
};

std::string seal_with(std::string_view payload, const Cheap& p = {}, std::string_view password = kPassword) {
  std::vector<std::uint8_t> salt(p.salt_len, 0x5A), nonce(p.nonce_len, 0xA5);
  const auto key = *derive_vault_key(password, salt, p.memory_cost_kib, p.iterations, p.parallelism);
  PortableDataTransferEnvelope envelope;
  envelope.header = {"QUILLORA-QZ",
                     2,
                     {"argon2id", p.memory_cost_kib, p.iterations, p.parallelism, base64_encode(salt)},
                     "aes-256-gcm",
                     base64_encode(nonce)};
  const std::string aad = portable_header_aad(envelope.header);
  // An AES-GCM nonce of another length needs a context set up for it; the library's wrapper refuses
  // it, so such a file carries a tag made with a 12-byte nonce: the length check must refuse it first.
  std::vector<std::uint8_t> gcm_nonce(TRANSFER_NONCE_LEN, 0xA5);
  envelope.ciphertext = base64_encode(*crypto::aes_256_gcm_seal(key, gcm_nonce, bytes_of(aad), bytes_of(payload)));
  return serialize_transfer_envelope(envelope);
}

class TransferCipherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The only seals of this suite: they run Argon2id at the export's fixed 64 MiB and 3 passes.
    first_ = new File(*cipher().seal(kPassword, secret(kPayload)));
    second_ = new File(*cipher().seal(kPassword, secret(kPayload)));
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
  }
  static CryptoTransferCipher& cipher() {
    static SystemRandomSource random;
    static CryptoTransferCipher instance(random);
    return instance;
  }

  static constexpr std::string_view kPayload = "{\"payloadVersion\":3,\"credentials\":[\"ñ\"]}";
  static File* first_;
  static File* second_;
};
File* TransferCipherTest::first_ = nullptr;
File* TransferCipherTest::second_ = nullptr;

TEST_F(TransferCipherTest, SealsSixteenLinesWithTheExportParametersAndFreshSaltAndNonce) {
  const std::string text = text_of(*first_);
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 16u) << text;
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(lines[2], "    \"magic\": \"QUILLORA-QZ\",");
  EXPECT_EQ(lines[3], "    \"formatVersion\": 2,");
  EXPECT_EQ(lines[6], "      \"memoryCostKib\": 65536,");
  EXPECT_EQ(lines[7], "      \"iterations\": 3,");
  EXPECT_EQ(lines[8], "      \"parallelism\": 1,");
  EXPECT_EQ(lines[11], "    \"cipher\": \"aes-256-gcm\",");
  const auto envelope = parse_transfer_envelope(*first_);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(base64_decode(envelope->header.kdf.salt)->size(), 16u);
  EXPECT_EQ(base64_decode(envelope->header.nonce)->size(), 12u);
  EXPECT_EQ(base64_decode(envelope->ciphertext)->size(), kPayload.size() + 16);

  const auto other = parse_transfer_envelope(*second_);
  EXPECT_NE(*first_, *second_);
  EXPECT_NE(envelope->header.kdf.salt, other->header.kdf.salt);
  EXPECT_NE(envelope->header.nonce, other->header.nonce);
}

TEST_F(TransferCipherTest, BothSealsOpenToThePayloadAndNothingElseOpensThem) {
  for (const File* file : {first_, second_}) {
    const auto opened = cipher().open(kPassword, *file);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, secret(kPayload));
  }
  // Inside the bounds, so the key is derived, but both the key and the associated data change.
  EXPECT_EQ(open_error(cipher().open(kPassword, file_of(replace(text_of(*first_), "65536", "65535")))),
            AppErrorKind::InvalidImportFile);
}

// A key derivation that records what it is asked and answers a key made of one repeated byte.
struct RecordedDerivation {
  std::string password;
  std::vector<std::uint8_t> salt;
  std::uint32_t memory_cost_kib = 0, iterations = 0, parallelism = 0;
  int calls = 0;
};
RecordedDerivation recorded;
template <std::uint8_t KeyByte>
Result<SecretBytes> recording_derivation(std::string_view password, std::span<const std::uint8_t> salt,
                                         std::uint32_t memory_cost_kib, std::uint32_t iterations,
                                         std::uint32_t parallelism) {
  recorded = {std::string(password), {salt.begin(), salt.end()}, memory_cost_kib, iterations, parallelism,
              recorded.calls + 1};
  return SecretBytes(VAULT_KEY_LEN, KeyByte);
}

TEST(TransferCipherDerivationTest, SealAndOpenTakeTheirKeyFromTheGivenDerivation) {
  SystemRandomSource random;
  recorded = {};
  CryptoTransferCipher cipher(random, recording_derivation<0x11>);
  const File file = *cipher.seal(kPassword, secret("{}"));
  const auto header = parse_transfer_envelope(file)->header;
  EXPECT_EQ(recorded.calls, 1);
  EXPECT_EQ(recorded.password, kPassword);
  EXPECT_EQ(base64_encode(recorded.salt), header.kdf.salt);
  EXPECT_EQ(recorded.memory_cost_kib, 65536u);
  EXPECT_EQ(recorded.iterations, 3u);
  EXPECT_EQ(recorded.parallelism, 1u);

  recorded = {};
  EXPECT_EQ(*cipher.open("any password", file), secret("{}"));
  EXPECT_EQ(recorded.calls, 1);
  EXPECT_EQ(recorded.password, "any password");
  EXPECT_EQ(base64_encode(recorded.salt), header.kdf.salt);
  EXPECT_EQ(recorded.memory_cost_kib, 65536u);
  EXPECT_EQ(open_error(CryptoTransferCipher(random, recording_derivation<0x22>).open(kPassword, file)),
            AppErrorKind::InvalidImportFile);
}

TEST(TransferCipherOpenTest, OpensEveryLayoutOfTheSameValuesWithItsPasswordOnly) {
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  const std::string text = seal_with("payload");
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  const std::string variants[] = {
      text,
      crlf,
      text + "\n\n",
      replace(replace(text, "\n", ""), "  ", ""),  // one line, indentation gone
      replace(replace(text, "    \"magic\": \"QUILLORA-QZ\",\n", ""), "\"nonce\"",
              "\"magic\": \"QUILLORA-QZ\", \"nonce\""),
      replace(text, "\"cipher\"", "\"comment\": [1, {\"x\": null}], \"cipher\""),
      replace(text, "QUILLORA-QZ", "QUILLORA\\u002dQZ"),
  };
  for (const std::string& variant : variants) {
    const auto opened = cipher.open(kPassword, file_of(variant));
    ASSERT_TRUE(opened.has_value()) << variant;
    EXPECT_EQ(*opened, secret("payload"));
  }
  // A wrong password and one changed ciphertext character fail alike, at the tag.
  EXPECT_EQ(open_error(cipher.open("Export-Password-2025", file_of(text))), AppErrorKind::InvalidImportFile);
  std::string flipped = text;
  const std::size_t inside = flipped.rfind('"') - 5;  // clear of the padding
  flipped[inside] = flipped[inside] == 'A' ? 'B' : 'A';
  EXPECT_EQ(open_error(cipher.open(kPassword, file_of(flipped))), AppErrorKind::InvalidImportFile);
  // Any value inside the bounds opens, and the payload may be empty.
  const auto empty = cipher.open(kPassword, file_of(seal_with("", {8192, 2, 2})));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The first six files carry a tag that is right for their parameters or salt: they would open if
// the one wrong value were not refused before the key is derived.
TEST(TransferCipherOpenTest, RefusesValuesOutsideTheFormat) {
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  const std::string text = seal_with("payload");
  const std::pair<const char*, std::string> cases[] = {
      {"memoryCostKib 8191", seal_with("payload", {8191, 1, 1})},
      {"iterations 11", seal_with("payload", {8192, 11, 1})},
      {"parallelism 9", seal_with("payload", {8192, 1, 9})},
      {"iterations 0", replace(text, "\"iterations\": 1", "\"iterations\": 0")},
      {"parallelism 0", replace(text, "\"parallelism\": 1", "\"parallelism\": 0")},
      {"memoryCostKib 262145", replace(text, "8192", "262145")},
      {"salt of 15 bytes", seal_with("payload", {.salt_len = 15})},
      {"salt of 17 bytes", seal_with("payload", {.salt_len = 17})},
      {"nonce of 11 bytes", seal_with("payload", {.nonce_len = 11})},
      {"nonce of 13 bytes", seal_with("payload", {.nonce_len = 13})},
      {"formatVersion 1", replace(text, "\"formatVersion\": 2", "\"formatVersion\": 1")},
      {"formatVersion 3", replace(text, "\"formatVersion\": 2", "\"formatVersion\": 3")},
      {"magic in other case", replace(text, "QUILLORA-QZ", "Quillora-QZ")},
      {"the vault file's magic", replace(text, "QUILLORA-QZ", "QUILLORA")},
      {"algorithm in other case", replace(text, "argon2id", "Argon2id")},
      {"cipher as an object", replace(text, "\"aes-256-gcm\"", "{\"algorithm\": \"aes-256-gcm\"}")},
      {"salt not canonical", replace(text, "WlpaWlpaWlpaWlpaWlpaWg==", "WlpaWlpaWlpaWlpaWlpaWh==")},
      {"ciphertext not Base64", replace(text, "\"ciphertext\": \"", "\"ciphertext\": \"*")},
      {"empty", ""},
      {"white space only", " \n "},
      {"a second value", text + "\n{}"},
  };
  for (const auto& [name, input] : cases) {
    EXPECT_EQ(open_error(cipher.open(kPassword, file_of(input))), AppErrorKind::InvalidImportFile) << name;
  }
}

TEST(TransferCipherOpenTest, RefusesAVaultFile) {
  std::ifstream in(std::string(QUILLORA_FIXTURES_DIR) + "/vaults/vault-current.quillora", std::ios::binary);
  const File vault_file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(vault_file.empty());
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  EXPECT_EQ(open_error(cipher.open("Fixture-Current-2024!", vault_file)), AppErrorKind::InvalidImportFile);
}

// A file the program wrote, kept in tests/fixtures/transfer/ so that a change of the envelope, the
// associated data, the key derivation or the package shows up as a failure to open files users
// already carry. To write it again (only when the format changes on purpose, never to make a test
// pass): build/bin/transfer_cipher_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteFixture*'
const std::string kFixture = std::string(QUILLORA_FIXTURES_DIR) + "/transfer/export-current.qz";
constexpr std::string_view kFixturePassword = "Fixture-Export-2024!";

CredentialTransferPackage fixture_package() {
  using R = CredentialTransferRecord;
  return {3, UtcInstant{1'714'550'400, 250'000'000},
          {R{R::Web{"Correo", "https://mail.example", "ana", "s3cret \"Pass\"", "trabajo", SecretString("Trabajo"), true}},
           R{R::BankCard{"Visa", "Ana Pérez", "4111 1111 1111 1111", "12/29", "123", "0000", false}},
           R{R::SecureNote{"Nota", "línea 1\nlínea 2", std::nullopt, false}}}};
}

TEST(TransferCipherFixtureTest, AFileWrittenBeforeStillOpens) {
  std::ifstream in(kFixture, std::ios::binary);
  const File file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(file.empty());
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  const auto payload = cipher.open(kFixturePassword, file);
  ASSERT_TRUE(payload.has_value());
  const auto wire = read_transfer_package(*payload);
  ASSERT_TRUE(wire.has_value());
  EXPECT_EQ(std::get<CredentialTransferPackage>(*wire), fixture_package());
}

TEST(TransferCipherFixtureTest, DISABLED_WriteFixtureTransferFile) {
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  const auto file = cipher.seal(kFixturePassword, serialize_transfer_package(fixture_package()));
  ASSERT_TRUE(file.has_value());
  std::ofstream out(kFixture, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
  ASSERT_TRUE(out.good());
}

}  // namespace
}  // namespace quillora
