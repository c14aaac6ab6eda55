/*
 * Exercises the sealing and opening of vault files from outside: a sample vault is sealed under
 * key material, the resulting text is altered in one place, and the error code or the vault that
 * comes back is compared with what is expected. Text helpers make the alterations, cheap_material
 * supplies keys that derive quickly, and seal_raw puts arbitrary payloads behind a valid header.
 * The fixture's cipher draws from the fixture's own fake random source, so a test that sets the
 * source's state steers the next salt or nonce. The order of checks matters as much as the checks,
 * since the same damage gives different codes through the password, the session's key or the
 * header alone.
 */
#include "infrastructure/crypto/crypto_vault_cipher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "domain/payload_codec.hpp"
#include "domain/vault_envelope.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

using testing::FakeRandomSource;
using testing::FakeUtcClock;

// Wrong passwords in the tests stay one small edit away from this one, such as a last letter z for
// y, so a comparison that ignored the end or the case would be noticed.
constexpr std::string_view kPassword = "Correct-Horse-7-Battery";

std::string text_of(const SealedFile& file) { return {file.begin(), file.end()}; }
SealedFile file_of(std::string_view text) { return {text.begin(), text.end()}; }

// The rest after the last newline is added even when it is empty, so "a\nb" gives two lines and
// "a\nb\n" gives three. A count of 20 therefore also fails on a file that gained a final newline.
// A carriage return stays part of its line.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1) {
    lines.emplace_back(text.substr(start, at - start));
  }
  lines.emplace_back(text.substr(start));
  return lines;
}

// Changes the first occurrence only, so the searched text must be long enough to hit the intended
// place. If it is missing, the test is marked as failed and the text comes back unchanged; without
// that check a case could pass on an unaltered file.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `text` with `count` characters at `at` replaced by `to`: a place in the ciphertext, where searching
// for its characters could find them first in the header.
std::string replace_at(std::string text, std::size_t at, std::size_t count, std::string_view to) {
  // The replacement may be longer or shorter than the count, and a count that runs past the end is
  // cut there. A position beyond the end throws std::out_of_range.
  return text.replace(at, count, to);
}

// Parses and writes the file again, so the header keeps its values and only the ciphertext
// differs. The text must be a readable envelope, as the result is dereferenced unchecked; the new
// ciphertext may be anything, valid Base64 or not.
std::string with_ciphertext(const std::string& text, std::string ciphertext) {
  auto envelope = *parse_vault_envelope(file_of(text));
  envelope.ciphertext = std::move(ciphertext);
  return serialize_vault_envelope(envelope);
}

std::string upper(std::string text) {
  // The cast to unsigned char comes first because std::toupper is undefined for negative values
  // other than EOF, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Draws from the given source, so two calls on one source give vaults with different ids; the
// tests that put another vault behind a header count on it. The web credential must stay first and
// be the one favourite: add_history changes credentials[0], and several cases search the payload
// for "favorite":true.
Vault sample_vault(RandomSource& random) {
  FakeUtcClock clock;
  Vault vault = Vault::create(random, clock);
  // The folder has to be in place before the first credential, which takes its id from folders[0].
  vault.folders.push_back(VaultFolder::create(random, clock, SecretString("Trabajo")));
  vault.credentials.push_back(Credential::new_web(random, clock, "Correo", "https://mail.example.com", "ana",
                                                  "s3cret-Pass", "", vault.folders[0].id, true));
  vault.credentials.push_back(
      Credential::new_bank_card(random, clock, "Tarjeta", "ANA DIAZ", "4111111111111111", "12/29", "123", "0000", false));
  vault.credentials.push_back(Credential::new_secure_note(random, clock, "Nota", "línea 1\nlínea 2", std::nullopt, false));
  return vault;
}

void add_history(Credential& credential, RandomSource& random, int entries) {
  // Throws std::bad_variant_access unless the credential is a web one.
  auto& web = std::get<WebCredentialData>(credential.data);
  for (int i = 0; i < entries; ++i) {
    // Each entry is one second later than the one before, so the oldest stands first and the
    // newest last: with 7 entries, old-0 carries 1700000000 and old-6 carries 1700000006.
    web.password_history.push_back(PasswordHistoryEntry::create(
        random, SecretString("old-" + std::to_string(i)), UtcInstant{1'700'000'000 + i, 0}));
  }
}

// Key material at the low end of the accepted ranges, so tests that derive stay fast.
VaultKeyMaterial cheap_material(std::string_view password, std::uint8_t salt_seed, std::uint32_t iterations = 3,
                                std::uint32_t parallelism = 1) {
  // The salt counts up from the seed: seed 1 gives bytes 1 to 16, and a sum above 255 wraps. Equal
  // seeds give equal salts, which is how a test gets the same salt under another password.
  std::vector<std::uint8_t> salt(VAULT_SALT_LEN);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(salt_seed + i);
  auto key = derive_vault_key(password, salt, KDF_MEMORY_KIB_MIN, iterations, parallelism);
  EXPECT_TRUE(key.has_value());
  // The salt is moved out only now, after the derivation has read it. The parameters returned are
  // those the key was derived with; a test that wants a mismatch edits a copy.
  return {std::move(*key), std::move(salt), KDF_MEMORY_KIB_MIN, iterations, parallelism};
}

// Seals any payload text under any header vault id, as seal does with the text it writes: for
// payloads the program never writes (another vault, unknown versions, broken JSON).
SealedFile seal_raw(std::string_view payload, std::string_view header_vault_id, const VaultKeyMaterial& key) {
  // A source of its own keeps this call from advancing the fixture's source. Only the payload and
  // the id are arbitrary: the key is real, so the file passes the verifier and the tag, and a
  // refusal must come from what the payload says.
  FakeRandomSource random;
  auto file = CryptoVaultCipher(random).seal_payload(header_vault_id, SecretString(payload), key);
  EXPECT_TRUE(file.has_value());
  return std::move(*file);
}

void expect_same_material(const VaultKeyMaterial& a, const VaultKeyMaterial& b) {
  // EXPECT_TRUE reports the expression on failure, where EXPECT_EQ would also try to print both
  // keys.
  EXPECT_TRUE(a.key == b.key);
  EXPECT_EQ(a.salt, b.salt);
  EXPECT_EQ(a.memory_cost_kib, b.memory_cost_kib);
  EXPECT_EQ(a.iterations, b.iterations);
  EXPECT_EQ(a.parallelism, b.parallelism);
}

// Copying into a std::string makes EXPECT_EQ compare the characters with the tables' const char*
// codes, not their addresses.
std::string code_of(const AppError& error) { return std::string(error.code()); }

// GoogleTest builds a new fixture for each test, so every test starts with a fresh source. The
// source is declared before the cipher because members are initialised in that order and the
// cipher is constructed from it.
class VaultCipherTest : public ::testing::Test {
 protected:
  FakeRandomSource random;
  CryptoVaultCipher cipher{random};
};

// At the default Argon2id settings: create, then open with the same password.
TEST_F(VaultCipherTest, CreateWritesTheDefaultFileAndItOpensAgain) {
  // The vault is made before the counter is reset, because its ids use up random bytes too; the
  // other way round, the salt would not start at byte 0.
  const Vault vault = sample_vault(random);
  random.counter = 0;  // the salt is bytes 0..15 of the source, the nonce 16..27
  auto created = cipher.create(vault, kPassword);
  ASSERT_TRUE(created.has_value());

  const std::string text = text_of(created->file);
  const auto lines = lines_of(text);
  // Twenty lines and no newline after the last brace pin the layout. Later tests find the nonce at
  // index 15 and the ciphertext at index 18 of these same lines.
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(lines[3], "    \"formatVersion\": 1,");
  EXPECT_EQ(lines[4], "    \"vaultId\": \"" + vault.id.to_string() + "\",");
  EXPECT_EQ(lines[7], "      \"memoryCostKib\": 65536,");
  EXPECT_EQ(lines[8], "      \"iterations\": 3,");
  EXPECT_EQ(lines[9], "      \"parallelism\": 1");
  EXPECT_EQ(lines[14], "    \"salt\": \"AAECAwQFBgcICQoLDA0ODw==\",");  // 24 characters
  EXPECT_EQ(lines[15], "    \"nonce\": \"EBESExQVFhcYGRob\",");         // 16 characters
  const auto envelope = parse_vault_envelope(created->file);
  ASSERT_TRUE(envelope.has_value());
  // 32 bytes make 44 Base64 characters: eleven groups of three bytes, the last one padded.
  // Recomputing the verifier from the returned key then shows that the key handed to the session
  // is the one the file was sealed for.
  EXPECT_EQ(envelope->header.key_verifier.size(), 44u);
  EXPECT_EQ(envelope->header.key_verifier, base64_encode(*compute_key_verifier(created->key.key)));
  EXPECT_EQ(created->key.key.size(), VAULT_KEY_LEN);
  EXPECT_EQ(created->key.memory_cost_kib, DEFAULT_KDF_MEMORY_KIB);

  auto opened = cipher.open_with_password(created->file, kPassword);
  ASSERT_TRUE(opened.has_value()) << code_of(opened.error());
  EXPECT_EQ(opened->vault, vault);
  // Nothing had to be brought up to date: the payload has the current version and no password
  // history that is too long.
  EXPECT_FALSE(opened->migrated);
  // The key is derived again from the password and the header's salt and parameters, so equality
  // shows that the header holds all that a later opening needs.
  expect_same_material(opened->key, created->key);
}

TEST_F(VaultCipherTest, TamperedFilesGiveTheirCodes) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 1);
  const std::string text = text_of(*cipher.seal(vault, key));
  const auto header = parse_vault_envelope(file_of(text))->header;
  const std::string id = vault.id.to_string();

  // One bit changes in the decoded bytes, which are then encoded again. The Base64 stays valid, so
  // the refusal has to come from the authentication tag and not from the decoder.
  auto ciphertext = *base64_decode(parse_vault_envelope(file_of(text))->ciphertext);
  ciphertext[ciphertext.size() / 2] ^= 0x01;
  const std::string flipped_ciphertext = with_ciphertext(text, base64_encode(ciphertext));
  // Sixteen bytes are a valid salt length, so this value leads to a wrong key. The same text
  // serves further down as a nonce, where 16 bytes are too many.
  const std::string other_salt = base64_encode(std::vector<std::uint8_t>(16, 0xAB));
  // Valid Base64 of the wrong length: with a password it counts as a verifier that does not match,
  // whereas text that cannot be decoded counts as damage.
  const std::string short_verifier = base64_encode(std::vector<std::uint8_t>(31, 0x11));
  const std::string other_nonce = base64_encode(std::vector<std::uint8_t>(12, 0x99));

  // The password is part of the case because some rows give a wrong one on purpose: a code other
  // than INVALID_MASTER_PASSWORD then shows that the file was refused before the password
  // mattered.
  struct Case {
    const char* name;
    std::string file;
    std::string_view password;
    const char* code;
  };
  // The codes follow the order of checks: magic, version, ranges, verifier, payload. Iterations 4
  // is in range, so it merely derives another key and looks like a wrong password, while 11 is
  // refused outright. Another vaultId or nonce leaves the key right, so the refusal comes after
  // the verifier. A version of 2 is unsupported, but 70000, more than 16 bits hold, is damage.
  // Twenty letters A decode to 15 bytes: one too few for the salt, and for a tag.
  const Case cases[] = {
      {"wrong password", text, "Correct-Horse-7-Batterz", "INVALID_MASTER_PASSWORD"},
      {"verifier of 31 bytes", replace(text, header.key_verifier, short_verifier), kPassword,
       "INVALID_MASTER_PASSWORD"},
      {"iterations 4", replace(text, "\"iterations\": 3", "\"iterations\": 4"), kPassword, "INVALID_MASTER_PASSWORD"},
      {"another salt", replace(text, header.salt, other_salt), kPassword, "INVALID_MASTER_PASSWORD"},
      {"parallelism 8 is in range", replace(text, "\"parallelism\": 1", "\"parallelism\": 8"), kPassword,
       "INVALID_MASTER_PASSWORD"},
      {"iterations 11", replace(text, "\"iterations\": 3", "\"iterations\": 11"), kPassword, "VAULT_CORRUPTED"},
      {"iterations 0", replace(text, "\"iterations\": 3", "\"iterations\": 0"), kPassword, "VAULT_CORRUPTED"},
      {"memory 262145", replace(text, "\"memoryCostKib\": 8192", "\"memoryCostKib\": 262145"), kPassword,
       "VAULT_CORRUPTED"},
      {"memory 8191", replace(text, "\"memoryCostKib\": 8192", "\"memoryCostKib\": 8191"), kPassword,
       "VAULT_CORRUPTED"},
      {"parallelism 9", replace(text, "\"parallelism\": 1", "\"parallelism\": 9"), kPassword, "VAULT_CORRUPTED"},
      {"out of range is refused before the password is tried",
       replace(text, "\"iterations\": 3", "\"iterations\": 11"), "wrong", "VAULT_CORRUPTED"},
      {"formatVersion 2", replace(text, "\"formatVersion\": 1", "\"formatVersion\": 2"), kPassword,
       "UNSUPPORTED_VAULT_VERSION"},
      {"version is judged before the ranges",
       replace(replace(text, "\"formatVersion\": 1", "\"formatVersion\": 2"), "\"iterations\": 3",
               "\"iterations\": 11"),
       kPassword, "UNSUPPORTED_VAULT_VERSION"},
      {"kdf Argon2id", replace(text, "\"argon2id\"", "\"Argon2id\""), kPassword, "UNSUPPORTED_VAULT_VERSION"},
      {"cipher aes-128-gcm", replace(text, "\"aes-256-gcm\"", "\"aes-128-gcm\""), kPassword,
       "UNSUPPORTED_VAULT_VERSION"},
      {"magic", replace(text, "\"QUILLORA\"", "\"QUILLORB\""), kPassword, "VAULT_CORRUPTED"},
      {"magic judged before version",
       replace(replace(text, "\"QUILLORA\"", "\"QUILLORA \""), "\"formatVersion\": 1", "\"formatVersion\": 2"),
       kPassword, "VAULT_CORRUPTED"},
      {"formatVersion 70000", replace(text, "\"formatVersion\": 1", "\"formatVersion\": 70000"), kPassword,
       "VAULT_CORRUPTED"},
      {"upper-case vaultId", replace(text, id, upper(id)), kPassword, "VAULT_CORRUPTED"},
      {"another vaultId", replace(text, id, "00000000-0000-4000-8000-000000000000"), kPassword, "VAULT_CORRUPTED"},
      {"flipped ciphertext byte", flipped_ciphertext, kPassword, "VAULT_CORRUPTED"},
      {"another nonce", replace(text, header.nonce, other_nonce), kPassword, "VAULT_CORRUPTED"},
      {"byte-order mark", "\xEF\xBB\xBF" + text, kPassword, "VAULT_CORRUPTED"},
      {"unpadded salt", replace(text, header.salt, header.salt.substr(0, 22)), kPassword, "VAULT_CORRUPTED"},
      {"salt of 15 bytes", replace(text, header.salt, "AAAAAAAAAAAAAAAAAAAA"), kPassword, "VAULT_CORRUPTED"},
      {"nonce of 16 bytes", replace(text, header.nonce, other_salt), kPassword, "VAULT_CORRUPTED"},
      {"verifier not Base64", replace(text, header.key_verifier, "not base64"), "wrong", "VAULT_CORRUPTED"},
      {"empty ciphertext", with_ciphertext(text, ""), kPassword, "VAULT_CORRUPTED"},
      {"ciphertext shorter than a tag", with_ciphertext(text, "AAAAAAAAAAAAAAAAAAAA"), kPassword, "VAULT_CORRUPTED"},
      {"ciphertext not Base64", with_ciphertext(text, "q83v-A=="), kPassword, "VAULT_CORRUPTED"},
      {"not a vault", "{}", kPassword, "VAULT_CORRUPTED"},
      {"empty file", "", kPassword, "VAULT_CORRUPTED"},
  };
  for (const auto& c : cases) {
    const auto opened = cipher.open_with_password(file_of(c.file), c.password);
    // The assertion is fatal because the next line reads error(), which exists only in a failed
    // result.
    ASSERT_FALSE(opened.has_value()) << c.name;
    EXPECT_EQ(code_of(opened.error()), c.code) << c.name;
  }
}

// The header alone names the vault and its key, without a derivation, and refuses what no key could
// ever open; the derivation reads no more than the header.
TEST_F(VaultCipherTest, TheHeaderNamesTheVaultAndItsKeyAndTheKeyIsDerivedApart) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 1);
  const std::string text = text_of(*cipher.seal(vault, key));
  const auto header = parse_vault_envelope(file_of(text))->header;
  auto ciphertext = *base64_decode(parse_vault_envelope(file_of(text))->ciphertext);
  // Damages the first byte of the sealed payload only; the header does not show it, so reading the
  // header and deriving the key must still succeed.
  ciphertext[0] ^= 0x01;

  const auto read = cipher.read_header(file_of(text));
  ASSERT_TRUE(read.has_value()) << read.error().code();
  EXPECT_EQ(read->vault_id, vault.id);
  // The identity taken from the header equals the one computed from the key in memory, so a caller
  // can look up a key for a file without having the password.
  EXPECT_EQ(read->key, key_id_of(key));
  // A verifier of 31 bytes is damage here, although opening the same file with a password answers
  // INVALID_MASTER_PASSWORD: no key could match it, and the header reader has no key to blame. The
  // damaged payload must stay the first row, since the derivation below uses cases[0].
  const struct {
    const char* name;
    std::string file;
    const char* code;  // empty: read
  } cases[] = {
      {"a damaged payload", with_ciphertext(text, base64_encode(ciphertext)), ""},
      {"verifier of 31 bytes", replace(text, header.key_verifier, base64_encode(std::vector<std::uint8_t>(31, 1))),
       "VAULT_CORRUPTED"},
      {"nonce of 16 bytes", replace(text, header.nonce, base64_encode(std::vector<std::uint8_t>(16, 1))),
       "VAULT_CORRUPTED"},
      {"formatVersion 2", replace(text, "\"formatVersion\": 1", "\"formatVersion\": 2"), "UNSUPPORTED_VAULT_VERSION"},
      {"iterations 11", replace(text, "\"iterations\": 3", "\"iterations\": 11"), "VAULT_CORRUPTED"},
      {"not a vault", "{}", "VAULT_CORRUPTED"},
  };
  for (const auto& c : cases) {
    const auto answer = cipher.read_header(file_of(c.file));
    // Success is turned into an empty string so that it can be compared with the empty code in the
    // table.
    EXPECT_EQ(answer ? std::string() : code_of(answer.error()), c.code) << c.name;
  }

  const auto derived = cipher.derive_key(file_of(text), kPassword);
  ASSERT_TRUE(derived.has_value()) << derived.error().code();
  expect_same_material(*derived, key);
  EXPECT_TRUE(cipher.derive_key(file_of(cases[0].file), kPassword).has_value()) << "nothing is decrypted";
  // A wrong password derives a key all the same, which each file's verifier then refuses.
  const auto wrong = cipher.derive_key(file_of(text), "Correct-Horse-7-Batterz");
  // derive_key cannot tell a wrong password from a right one; a caller has to try the key on a
  // file before relying on it.
  ASSERT_TRUE(wrong.has_value());
  EXPECT_EQ(code_of(cipher.open_with_key(file_of(text), *wrong).error()), "SYNC_REAUTHENTICATION_REQUIRED");
}

// Layout, line ends, key order and extra members do not enter the associated data.
TEST_F(VaultCipherTest, RelaidOutFilesStillOpen) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 2);
  const std::string text = text_of(*cipher.seal(vault, key));
  std::string crlf;
  for (char c : text) {
    // Every line end becomes CR LF and an extra tab, so both the line ends and the indentation
    // differ from what was sealed.
    if (c == '\n') crlf += "\r\n\t";
    else crlf.push_back(c);
  }
  // The second variant cuts the magic out of its place and puts it back just before the salt,
  // which changes the order of the members but none of their values.
  const std::string variants[] = {
      crlf + "\r\n",
      replace(replace(text, "    \"magic\": \"QUILLORA\",\n", ""), "\"salt\"", "\"magic\":\"QUILLORA\",\"salt\""),
      replace(text, "\"magic\"", "\"comment\": \"kept by hand\", \"magic\""),
  };
  for (const auto& variant : variants) {
    const auto opened = cipher.open_with_password(file_of(variant), kPassword);
    ASSERT_TRUE(opened.has_value()) << variant;
    EXPECT_EQ(opened->vault, vault);
  }
}

TEST_F(VaultCipherTest, EverySingleByteFlipOfTheCiphertextLineIsRefused) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 3);
  const std::string text = text_of(*cipher.seal(vault, key));
  // The last newline stands before the closing brace and the one before it ends the header, so the
  // range between them is the ciphertext line. The assertion on its first 16 characters guards
  // this search against a change of the layout.
  const std::size_t line_end = text.rfind('\n');
  const std::size_t start = text.rfind('\n', line_end - 1) + 1;
  ASSERT_EQ(text.substr(start, 16), "  \"ciphertext\": ");
  // The loop covers the indentation, the member's name and the quotes as well as the Base64. It
  // opens with the key because that path gets no password, so there is no Argon2id run for each
  // offset.
  for (std::size_t i = start; i < line_end; ++i) {
    std::string flipped = text;
    // What breaks depends on the character: a space becomes an exclamation mark and the JSON is
    // invalid, c becomes b and the member has another name, A becomes @ and is no Base64, and B
    // becomes C, which decodes but fails the tag.
    flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
    const auto opened = cipher.open_with_key(file_of(flipped), key);
    ASSERT_FALSE(opened.has_value()) << "offset " << i;
    EXPECT_EQ(code_of(opened.error()), "VAULT_CORRUPTED") << "offset " << i;
  }
}

TEST_F(VaultCipherTest, TwoSealsDifferInNonceAndCiphertextOnly) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 4);
  const auto first = lines_of(text_of(*cipher.seal(vault, key)));
  const auto second = lines_of(text_of(*cipher.seal(vault, key)));
  ASSERT_EQ(first.size(), 20u);
  ASSERT_EQ(second.size(), 20u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    // Zero-based indices: 15 is the nonce and 18 the ciphertext. Both must change although vault
    // and key are the same, because AES-GCM loses its protection when a nonce is used twice under
    // one key. The salt at 14 stays, since sealing reuses the session's key material.
    if (i == 15 || i == 18) {
      EXPECT_NE(first[i], second[i]) << "line " << i + 1;
    } else {
      EXPECT_EQ(first[i], second[i]) << "line " << i + 1;
    }
  }
}

TEST_F(VaultCipherTest, OpenWithKeyNeedsTheSessionsOwnKeyMaterial) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 5);
  const SealedFile saved = *cipher.seal(vault, key);

  auto reopened = cipher.open_with_key(saved, key);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->vault, vault);
  EXPECT_FALSE(reopened->migrated);

  // Seed 5 again, so the salt and the parameters agree with the session's and only the verifier
  // can tell the keys apart.
  VaultKeyMaterial same_salt_other_password = cheap_material("another password", 5);
  // This copy and the next keep the right key bytes and change only what is recorded beside them.
  // Their refusal shows that the salt and the parameters are compared too, not the verifier alone.
  VaultKeyMaterial short_salt = key;
  short_salt.salt.pop_back();
  VaultKeyMaterial other_iterations = key;
  other_iterations.iterations = 2;
  // Ways in which another device could have changed the key. The first file is at the default cost
  // with a salt of its own, the second differs in the key alone, and the third has the same salt
  // and password but 2 iterations in place of 3.
  const std::pair<const char*, SealedFile> rekeyed[] = {
      {"re-created under another password", cipher.create(vault, "another password")->file},
      {"same salt, another key", *cipher.seal(vault, same_salt_other_password)},
      {"other parameters", *cipher.seal(vault, cheap_material(kPassword, 5, 2))},
  };
  for (const auto& [name, file] : rekeyed) {
    const auto opened = cipher.open_with_key(file, key);
    ASSERT_FALSE(opened.has_value()) << name;
    EXPECT_EQ(code_of(opened.error()), "SYNC_REAUTHENTICATION_REQUIRED") << name;
  }
  EXPECT_EQ(code_of(cipher.open_with_key(saved, short_salt).error()), "SYNC_REAUTHENTICATION_REQUIRED");
  EXPECT_EQ(code_of(cipher.open_with_key(saved, other_iterations).error()), "SYNC_REAUTHENTICATION_REQUIRED");

  // Another vault's payload behind this vault's header, sealed under the session's key.
  const Vault other = sample_vault(random);
  // The key and the tag are right here, so only the id inside the payload gives the swap away.
  // With the session's key this is reported as a vault mismatch, with a password as a corrupted
  // file.
  const SealedFile swapped = seal_raw(serialize_vault_payload(other).view(), vault.id.to_string(), key);
  EXPECT_EQ(code_of(cipher.open_with_key(swapped, key).error()), "SYNC_VAULT_MISMATCH");
  EXPECT_EQ(code_of(cipher.open_with_password(swapped, kPassword).error()), "VAULT_CORRUPTED");
}

// What the order of copies reads of a file is what opening it would give, without the vault: the
// generation, the keys named as replaced, the digest of the payload as the session's own content
// digest computes it, and the contents it was written from. The refusals are open_with_key's.
TEST_F(VaultCipherTest, ReadContentGivesTheOrderOfWhatOpeningWouldGive) {
  Vault vault = sample_vault(random);
  vault.generation = 41;
  // Two salts and two digests with different contents, so that a reader that swapped or dropped an
  // entry would fail the comparisons below.
  vault.replaced_keys = {KeySalt(VAULT_SALT_LEN, 7), KeySalt(VAULT_SALT_LEN, 9)};
  vault.lineage = {ContentDigest{}, ContentDigest{}};
  vault.lineage[0].fill(0x3c);
  const VaultKeyMaterial key = cheap_material(kPassword, 8);
  const SealedFile sealed = *cipher.seal(vault, key);
  const auto content = cipher.read_content(sealed, key);
  ASSERT_TRUE(content.has_value()) << code_of(content.error());
  EXPECT_EQ(content->vault_id, vault.id);
  EXPECT_EQ(content->generation, 41u);
  EXPECT_EQ(content->replaced_keys, vault.replaced_keys);
  EXPECT_EQ(content->lineage, vault.lineage);
  // The expected digest comes from opening the file and serializing the vault again. It can only
  // match if serializing is repeatable and opening changed nothing, which holds for a vault that
  // needs no migration.
  const SecretString payload = serialize_vault_payload(cipher.open_with_key(sealed, key)->vault);
  EXPECT_EQ(content->content, *crypto::sha256({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}));

  EXPECT_EQ(code_of(cipher.read_content(sealed, cheap_material("another password", 8)).error()), "SYNC_REAUTHENTICATION_REQUIRED");
  const Vault other = sample_vault(random);
  const SealedFile swapped = seal_raw(serialize_vault_payload(other).view(), vault.id.to_string(), key);
  EXPECT_EQ(code_of(cipher.read_content(swapped, key).error()), "SYNC_VAULT_MISMATCH");
  std::string future = std::string(serialize_vault_payload(vault).view());
  // Eighteen characters are the length of the searched text, "payloadVersion":3 with its quotes.
  // The tag is made over the altered text, so the version is what gets refused.
  future.replace(future.find("\"payloadVersion\":3"), 18, "\"payloadVersion\":4");
  EXPECT_EQ(code_of(cipher.read_content(seal_raw(future, vault.id.to_string(), key), key).error()), "UNSUPPORTED_VAULT_VERSION");
  EXPECT_EQ(code_of(cipher.read_content(seal_raw("{\"id\":", vault.id.to_string(), key), key).error()), "VAULT_CORRUPTED");

  // A payload that does not open refuses its order too, wherever its fault stands.
  const std::string text(serialize_vault_payload(vault).view());
  // Some faults lie in folders or credentials, which read_content does not return; it has to check
  // them all the same, or a copy could be put in order and then fail to open. The edits rely on
  // the generation of 41 set above and on the credentials' array ending just before the
  // generation.
  const std::pair<const char*, std::string> refused[] = {
      {"a generation of two numbers", replace(text, "\"generation\":41", "\"generation\":4 1")},
      {"a credential's flag of another kind", replace(text, "\"favorite\":true", "\"favorite\":\"yes\"")},
      {"a trailing comma in a credential", replace(text, "}],\"generation\"", ",}],\"generation\"")},
      {"a folder's id that is no identifier", replace(text, "\"folders\":[{\"id\":\"", "\"folders\":[{\"id\":\"x")},
      {"a digest of the lineage too short", replace(text, "\"lineage\":[\"", "\"lineage\":[\"AAAA\",\"")},
  };
  for (const auto& [name, payload] : refused) {
    const SealedFile file = seal_raw(payload, vault.id.to_string(), key);
    const auto opened = cipher.open_with_key(file, key);
    ASSERT_FALSE(opened) << name;
    const auto read = cipher.read_content(file, key);
    ASSERT_FALSE(read) << name;
    // Compared with the answer of the whole opening instead of a fixed code, so the two paths
    // cannot drift apart.
    EXPECT_EQ(code_of(read.error()), code_of(opened.error())) << name;
  }
}

// The JSON escape of `c`, which reads as `c`.
std::string escaped(char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return text;
}

// Read in pieces of any size, a file of the program's layout gives what the whole reading gives: the
// header's answer, and under the key at hand (only then) read_content's answer, the refusals
// included. Any other layout, or escapes in the Base64, is left to the whole reading.
TEST_F(VaultCipherTest, ReadingInPiecesGivesWhatTheWholeReadingGives) {
  Vault vault = sample_vault(random);
  vault.generation = 3;
  vault.lineage = {ContentDigest{}};
  vault.lineage[0].fill(0xa5);
  const VaultKeyMaterial key = cheap_material(kPassword, 12);
  const std::string text = text_of(*cipher.seal(vault, key));
  const auto header = parse_vault_envelope(file_of(text))->header;
  // The program writes {"header": {...}, "ciphertext": "..."}, the Base64 on one line before "\n}".
  const std::size_t base64_at = text.find("\"ciphertext\": \"") + 15;
  // The three characters left out at the end are the closing quote, the newline and the brace.
  const std::string base64 = text.substr(base64_at, text.size() - 3 - base64_at);
  const std::size_t header_at = text.find("\"header\": ") + 10;
  // Going back 15 characters from the Base64 reaches the quote that opens "ciphertext", and 4 more
  // skip the comma, the newline and two spaces before it, which leaves the header object from
  // brace to brace.
  const std::string header_json = text.substr(header_at, base64_at - 15 - 4 - header_at);
  std::string flipped = text;
  // Forty characters from the end lies inside the Base64 and before any padding. Swapping one
  // letter for another keeps it decodable, so only the tag fails.
  flipped[text.size() - 40] = flipped[text.size() - 40] == 'A' ? 'B' : 'A';
  const Vault other = sample_vault(random);
  std::string faulty_record(serialize_vault_payload(vault).view());
  faulty_record.replace(faulty_record.find("\"favorite\":true"), 15, "\"favorite\":\"yes\"");
  // Files that reading in pieces must settle by itself, whether they read or not. All keep the
  // ciphertext as one plain string at the end; the faults are in the values and not in the layout.
  const std::pair<const char*, std::string> same[] = {
      {"the file as sealed", text},
      {"a credential inside that does not read", text_of(seal_raw(faulty_record, vault.id.to_string(), key))},
      {"a ciphertext that does not authenticate", flipped},
      {"another vault behind the header", text_of(seal_raw(serialize_vault_payload(other).view(), vault.id.to_string(), key))},
      {"a wrong key's verifier", replace(text, header.key_verifier, base64_encode(std::vector<std::uint8_t>(32, 1)))},
      {"another salt", replace(text, header.salt, base64_encode(std::vector<std::uint8_t>(16, 2)))},
      {"a format from the future", replace(text, "\"formatVersion\": 1", "\"formatVersion\": 3")},
      {"a nonce of the wrong length", replace(text, header.nonce, "AAAA")},
      {"Base64 that is no Base64", replace_at(text, text.size() - 30, 4, "@@@@")},
      {"padding in the middle", replace_at(text, text.size() - 300, 4, "AA==")},
      {"a character JSON allows and Base64 does not", replace_at(text, text.size() - 300, 1, "\x7f")},
      {"an empty ciphertext", text.substr(0, base64_at) + "\"\n}"},
  };
  // Files for which reading in pieces must give up and ask for the whole. The length given with
  // the control characters is needed, because a std::string made from the literal alone would stop
  // at its first zero byte.
  const std::pair<const char*, std::string> whole_only[] = {
      {"the ciphertext first", "{\"ciphertext\": \"" + base64 + "\", \"header\": " + header_json + "}"},
      {"an escape in the Base64", text.substr(0, text.size() - 30) + escaped(text[text.size() - 30]) + text.substr(text.size() - 29)},
      {"control characters in the Base64", replace_at(text, text.size() - 300, 4, std::string("\0\0\0\t", 4))},
      {"a byte that is no UTF-8 in the Base64", replace_at(text, text.size() - 300, 1, "\xff")},
      {"a member after the ciphertext", text.substr(0, text.size() - 2) + ",\n  \"note\": 1\n}"},
      {"cut short", text.substr(0, text.size() - 100)},
      {"no vault file at all", "{\"hello\": 1}"},
  };
  // Feeds the file in pieces, the last one cut to what is left. The key lookup ignores the
  // identity it is asked for and hands out the given key, so a file with another salt or verifier
  // still reaches the check of the key; a null pointer stands for no key at hand.
  const auto read = [&](const std::string& file, std::size_t piece, const VaultKeyMaterial* at_hand) {
    auto reading = cipher.read_in_pieces([&](const VaultKeyId&) { return at_hand; });
    for (std::size_t at = 0; at < file.size(); at += piece) {
      reading->take(std::span(reinterpret_cast<const std::uint8_t*>(file.data()) + at, std::min(piece, file.size() - at)));
    }
    return reading->finish();
  };
  for (const auto& [name, file] : same) {
    SCOPED_TRACE(name);
    const auto whole_header = cipher.read_header(file_of(file));
    const auto whole_content = cipher.read_content(file_of(file), key);
    // Pieces of 1 split every token, 5 is no multiple of 4 and so cuts the Base64 groups at
    // shifting places, and a size beyond the file's passes it all at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}, std::size_t{65536}, file.size() + 1}) {
      SCOPED_TRACE(piece);
      const auto found = read(file, piece, &key);
      ASSERT_FALSE(found.whole_needed);
      ASSERT_EQ(found.header.has_value(), whole_header.has_value());
      // A refused header ends the comparison: no content may be reported for it, even though a key
      // was at hand.
      if (!whole_header) {
        EXPECT_EQ(code_of(found.header.error()), code_of(whole_header.error()));
        EXPECT_FALSE(found.content.has_value());
        continue;
      }
      EXPECT_EQ(found.header->vault_id, whole_header->vault_id);
      EXPECT_EQ(found.header->key, whole_header->key);
      // Two layers: the outer one is set once a key was found and tried, and the inner one holds
      // either the content or the refusal.
      ASSERT_TRUE(found.content.has_value());
      ASSERT_EQ(found.content->has_value(), whole_content.has_value());
      if (whole_content) {
        EXPECT_EQ((*found.content)->content, whole_content->content);
        EXPECT_EQ((*found.content)->generation, whole_content->generation);
        EXPECT_EQ((*found.content)->vault_id, whole_content->vault_id);
        EXPECT_EQ((*found.content)->replaced_keys, whole_content->replaced_keys);
        EXPECT_EQ((*found.content)->lineage, whole_content->lineage);
      } else {
        EXPECT_EQ(code_of(found.content->error()), code_of(whole_content.error()));
      }
      EXPECT_FALSE(read(file, piece, nullptr).content.has_value()) << "no key at hand, nothing decrypted";
    }
  }
  for (const auto& [name, file] : whole_only) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(read(file, 4096, &key).whole_needed);
    EXPECT_EQ(cipher.sealing_of(file_of(file)).digest, *crypto::sha256(file_of(file))) << "all its bytes tell it";
  }

  // A sealing tells the file in pieces as whole, and every sealing is its own; a copy damaged in the
  // middle keeps its sealing, and only opening it tells the damage.
  EXPECT_EQ(read(text, 4096, nullptr).sealing, cipher.sealing_of(file_of(text)));
  EXPECT_NE(cipher.sealing_of(*cipher.seal(vault, key)), cipher.sealing_of(file_of(text)));
  EXPECT_EQ(cipher.sealing_of(file_of(flipped)), cipher.sealing_of(file_of(text)));
}

// Fixes which fault wins when opening with the session's key. Parallelism 9 also differs from the
// key's own value, yet it is reported as damage, so the ranges come before the comparison with the
// session. A verifier that cannot be decoded is damage, while one of 31 bytes asks for the
// password again. The nonce AAAA decodes to 3 bytes.
TEST_F(VaultCipherTest, OpenWithKeyChecksInItsOrder) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 6);
  const std::string text = text_of(*cipher.seal(vault, key));
  const auto header = parse_vault_envelope(file_of(text))->header;
  const std::pair<std::string, const char*> cases[] = {
      {replace(text, "\"parallelism\": 1", "\"parallelism\": 9"), "VAULT_CORRUPTED"},
      {replace(text, "\"formatVersion\": 1", "\"formatVersion\": 3"), "UNSUPPORTED_VAULT_VERSION"},
      {replace(text, header.key_verifier, "*"), "VAULT_CORRUPTED"},
      {replace(text, header.key_verifier, base64_encode(std::vector<std::uint8_t>(31, 1))),
       "SYNC_REAUTHENTICATION_REQUIRED"},
      {replace(text, header.nonce, "AAAA"), "VAULT_CORRUPTED"},
      {replace(text, vault.id.to_string(), upper(vault.id.to_string())), "VAULT_CORRUPTED"},
  };
  for (const auto& [file, code] : cases) {
    EXPECT_EQ(code_of(cipher.open_with_key(file_of(file), key).error()), code) << file;
  }
}

// Every buffer an opening releases is wiped: the one the payload is decoded and decrypted in (as large
// as the sealed payload), when the payload reads and when it does not authenticate; and a seal
// releases its plaintext wiped as well.
struct Releases {
  // Static because the observer is a plain function pointer with no place for state. A test must
  // reset both counters before each run it measures.
  static inline std::size_t largest = 0;
  static inline std::size_t dirty = 0;
  static void observe(const void* data, std::size_t size) {
    largest = std::max(largest, size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Counts buffers, not bytes: one nonzero byte is enough to make a released block dirty.
    if (std::any_of(bytes, bytes + size, [](unsigned char b) { return b != 0; })) ++dirty;
  }
};

TEST_F(VaultCipherTest, OpeningAndSealingReleaseTheirPayloadBuffersWiped) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 8);
  const SealedFile file = *cipher.seal(vault, key);
  // Measured before the observer is set, so the buffers of this serialization are not counted.
  const std::size_t payload_size = serialize_vault_payload(vault).size();
  const std::string text = text_of(file);
  const std::string ciphertext = parse_vault_envelope(file)->ciphertext;
  std::string flipped = ciphertext;
  // Another letter of the alphabet at the same length: the text decodes and the buffer is as large
  // as for the intact file, but authentication fails.
  flipped[0] = flipped[0] == 'A' ? 'B' : 'A';
  const SealedFile tampered = file_of(with_ciphertext(text, flipped));

  for (const SealedFile* opened : {&file, &tampered}) {
    Releases::largest = Releases::dirty = 0;
    secret_memory_detail::set_release_observer(&Releases::observe);
    // The opened result is a temporary that is destroyed at the end of this statement, so the
    // release of the vault itself is watched too. Keeping it in a variable would move that release
    // past the removal of the observer.
    const bool read = cipher.open_with_key(*opened, key).has_value();
    secret_memory_detail::set_release_observer(nullptr);
    EXPECT_EQ(read, opened == &file);
    // Without this lower bound the check for dirty buffers would also pass if the payload's buffer
    // were never reported. The 16 bytes are the GCM tag, decoded together with the ciphertext.
    EXPECT_GE(Releases::largest, payload_size + 16) << "the payload's buffer, tag included";
    EXPECT_EQ(Releases::dirty, 0u);
  }

  Releases::largest = Releases::dirty = 0;
  secret_memory_detail::set_release_observer(&Releases::observe);
  EXPECT_TRUE(cipher.seal(vault, key).has_value());
  secret_memory_detail::set_release_observer(nullptr);
  EXPECT_GE(Releases::largest, payload_size);
  EXPECT_EQ(Releases::dirty, 0u);
}

TEST_F(VaultCipherTest, OlderPayloadsAreBroughtUpToDate) {
  const VaultKeyMaterial key = cheap_material(kPassword, 7);

  Vault version_two = sample_vault(random);
  // Sealing writes the version the vault carries, so this gives a real older file; opening raises
  // it to 3 and reports the migration.
  version_two.payload_version = 2;
  auto opened = cipher.open_with_password(*cipher.seal(version_two, key), kPassword);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->migrated);
  EXPECT_EQ(opened->vault.payload_version, 3);

  Vault long_history = sample_vault(random);
  add_history(long_history.credentials[0], random, 7);
  const auto& all = std::get<WebCredentialData>(long_history.credentials[0].data).password_history;
  // Skipping the first 2 of 7 leaves old-2 to old-6, the five newest, in their order.
  const std::vector<PasswordHistoryEntry> newest_five(all.begin() + 2, all.end());
  auto trimmed = cipher.open_with_key(*cipher.seal(long_history, key), key);
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_TRUE(trimmed->migrated);
  EXPECT_EQ(std::get<WebCredentialData>(trimmed->vault.credentials[0].data).password_history, newest_five);

  Vault five = sample_vault(random);
  // The boundary: five entries are still allowed, so nothing is trimmed and no migration is
  // reported, which would otherwise make the vault look changed after each opening.
  add_history(five.credentials[0], random, 5);
  auto untouched = cipher.open_with_key(*cipher.seal(five, key), key);
  ASSERT_TRUE(untouched.has_value());
  EXPECT_FALSE(untouched->migrated);
  EXPECT_EQ(untouched->vault, five);
}

TEST_F(VaultCipherTest, RefusesPayloadsItCannotRead) {
  const Vault vault = sample_vault(random);
  const VaultKeyMaterial key = cheap_material(kPassword, 8);
  const std::string id = vault.id.to_string();
  const std::string payload(serialize_vault_payload(vault).view());
  // The header and the key are valid in each row, so the payload alone decides. Versions on either
  // side of the readable range are unsupported, not corrupted; a missing last brace, a second
  // value after the payload and an empty payload are corrupted.
  const std::pair<std::string, const char*> cases[] = {
      {replace(payload, "\"payloadVersion\":3", "\"payloadVersion\":0"), "UNSUPPORTED_VAULT_VERSION"},
      {replace(payload, "\"payloadVersion\":3", "\"payloadVersion\":4"), "UNSUPPORTED_VAULT_VERSION"},
      {payload.substr(0, payload.size() - 1), "VAULT_CORRUPTED"},
      {payload + "{}", "VAULT_CORRUPTED"},
      {"", "VAULT_CORRUPTED"},
  };
  for (const auto& [plaintext, code] : cases) {
    const SealedFile file = seal_raw(plaintext, id, key);
    // Both ways of opening must agree here, unlike for another vault's payload, where their codes
    // differ.
    EXPECT_EQ(code_of(cipher.open_with_password(file, kPassword).error()), code) << plaintext;
    EXPECT_EQ(code_of(cipher.open_with_key(file, key).error()), code) << plaintext;
  }
}

TEST_F(VaultCipherTest, VerifyPasswordAgainstTheKeyInMemory) {
  const VaultKeyMaterial key = cheap_material(kPassword, 9);
  EXPECT_TRUE(cipher.verify_password(key, kPassword).has_value());
  // One letter short, another case, a leading space and nothing at all: the password is taken
  // exactly as typed, neither trimmed nor folded.
  for (std::string_view wrong : {"Correct-Horse-7-Batter", "correct-Horse-7-Battery", " Correct-Horse-7-Battery", ""}) {
    EXPECT_EQ(code_of(cipher.verify_password(key, wrong).error()), "INVALID_MASTER_PASSWORD") << wrong;
  }
  VaultKeyMaterial short_salt = key;
  // The password is right, but no key can be derived from a salt of 4 bytes. That is reported as a
  // failure of the cryptography, so the user is not told that the password is wrong.
  short_salt.salt.resize(4);
  EXPECT_EQ(code_of(cipher.verify_password(short_salt, kPassword).error()), "CRYPTO_FAILURE");
}

TEST_F(VaultCipherTest, SealFailures) {
  const Vault vault = sample_vault(random);
  VaultKeyMaterial key = cheap_material(kPassword, 10);
  // Set after the vault is made, because making it draws from the same source and would meet the
  // failure first.
  random.fail_next = 1;
  // A failing random source leaves seal as an exception and not as an error result, so callers
  // have to expect both.
  EXPECT_THROW((void)cipher.seal(vault, key), RandomSourceFailure);
  // AES-256 needs a key of 32 bytes; with 16, sealing answers with an error result instead of a
  // file.
  key.key.resize(16);
  EXPECT_EQ(code_of(cipher.seal(vault, key).error()), "CRYPTO_FAILURE");
}

}  // namespace
}  // namespace quillora
