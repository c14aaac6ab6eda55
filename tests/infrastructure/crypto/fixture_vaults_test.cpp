// Vault files kept in tests/fixtures/vaults/ so that a change of the file format, the associated data,
// the key verifier label or the key derivation shows up as a failure to open files users already have.
// Their passwords are in the README beside them.
//
// To make them again (only when the format changes on purpose, never to make a test pass):
//   build/bin/crypto_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteFixtureVaults'

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "domain/payload_codec.hpp"
#include "domain/vault_envelope.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

// Opens two stored vault files with fixed passwords and compares what comes out, field by field,
// with values written here as literals. One file must open as it is, the other must be migrated on
// the way in. A disabled test makes both files: the current one through the cipher's own create,
// the older one from hand-written JSON sealed by a helper. The checks and the disabled test have
// to agree, so a change to a name, a count or the order of credentials in one needs the same
// change in the other.
const std::string kDir = std::string(QUILLORA_FIXTURES_DIR) + "/vaults/";
constexpr std::string_view kCurrentPassword = "Fixture-Current-2024!";
constexpr std::string_view kOlderPassword = "Fixture-Older-2023!";

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
// When a file cannot be opened, the failure is recorded with its name and the caller gets an empty
// SealedFile.
SealedFile read_fixture(const std::string& name) {
  std::ifstream in(kDir + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return SealedFile(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// std::get throws std::bad_variant_access for a credential of another kind. The reference points
// into the credential, so the vault must outlive it.
const WebCredentialData& web_of(const Credential& credential) { return std::get<WebCredentialData>(credential.data); }

TEST(FixtureVaultsTest, CurrentFileOpens) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  const SealedFile file = read_fixture("vault-current.quillora");
  auto opened = cipher.open_with_password(file, kCurrentPassword);
  ASSERT_TRUE(opened.has_value()) << opened.error().code();
  EXPECT_FALSE(opened->migrated);
  const Vault& vault = opened->vault;
  // Compares the id in the opened vault with the one in the envelope's header, which can be read
  // without the password.
  EXPECT_EQ(vault.id.to_string(), parse_vault_envelope(file)->header.vault_id);
  ASSERT_EQ(vault.folders.size(), 1u);
  // The size checks are fatal because the lines below index into the vector.
  ASSERT_EQ(vault.credentials.size(), 3u);
  EXPECT_EQ(vault.credentials[0].name.view(), "Correo");
  EXPECT_EQ(web_of(vault.credentials[0]).password.view(), "s3cret-Pass");
  EXPECT_EQ(web_of(vault.credentials[0]).password_history.size(), 2u);
  EXPECT_EQ(vault.credentials[1].kind(), CredentialKind::BankCard);
  EXPECT_EQ(vault.credentials[2].kind(), CredentialKind::SecureNote);
  EXPECT_EQ(opened->key.memory_cost_kib, DEFAULT_KDF_MEMORY_KIB);
  // Written before a payload said where it stands among the vault's copies: generation 0, no key
  // named as replaced.
  EXPECT_EQ(vault.generation, 0u);
  EXPECT_TRUE(vault.replaced_keys.empty());

  // The key material returned by the first opening must open the same file without the password.
  EXPECT_TRUE(cipher.open_with_key(file, opened->key).has_value());
  // This password differs from the right one only in the case of two letters, and the refusal must
  // be reported as a wrong password, not just as some error.
  EXPECT_EQ(cipher.open_with_password(file, "fixture-current-2024!").error().kind(),
            AppErrorKind::InvalidMasterPassword);

  // The header alone names the vault and its key; the key derived from it opens the file.
  const auto header = cipher.read_header(file);
  ASSERT_TRUE(header.has_value()) << header.error().code();
  EXPECT_EQ(header->vault_id, vault.id);
  EXPECT_EQ(header->key, key_id_of(opened->key));
  const auto derived = cipher.derive_key(file, kCurrentPassword);
  ASSERT_TRUE(derived.has_value()) << derived.error().code();
  // Derives the key a second time from the file and the password. Argon2id gives equal bytes only
  // for an equal password, salt and costs.
  EXPECT_EQ(derived->key, opened->key.key);
}

TEST(FixtureVaultsTest, OlderFileOpensMigrated) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  auto opened = cipher.open_with_password(read_fixture("vault-payload-v1.quillora"), kOlderPassword);
  ASSERT_TRUE(opened.has_value()) << opened.error().code();
  EXPECT_TRUE(opened->migrated);
  const Vault& vault = opened->vault;
  EXPECT_EQ(vault.payload_version, CURRENT_PAYLOAD_VERSION);
  EXPECT_EQ(vault.settings.clipboard_ttl_seconds, 30u);
  EXPECT_EQ(vault.profile.name.view(), "Ana");
  EXPECT_TRUE(vault.folders.empty());
  ASSERT_EQ(vault.credentials.size(), 2u);
  const auto& history = web_of(vault.credentials[0]).password_history;
  // The file holds seven entries, old-0 to old-6. With old-2 first and old-6 last, five remain,
  // which must equal the limit. The size is checked first because front and back need a vector
  // that isn't empty.
  ASSERT_EQ(history.size(), PASSWORD_HISTORY_LIMIT);
  EXPECT_EQ(history.front().password.view(), "old-2");  // old-0 and old-1, the oldest, were dropped
  EXPECT_EQ(history.back().password.view(), "old-6");
  // The second credential in the older payload has no url member at all, and it must read as empty
  // text.
  EXPECT_EQ(web_of(vault.credentials[1]).url.view(), "");
  EXPECT_EQ(web_of(vault.credentials[1]).password.view(), "1234-banco");

  // Saved again, it is a current file that opens without migration.
  auto resealed = cipher.seal(vault, opened->key);
  ASSERT_TRUE(resealed.has_value());
  auto reopened = cipher.open_with_key(*resealed, opened->key);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_FALSE(reopened->migrated);
  // Compares the whole vault, so a migrated value lost or altered when written in the current
  // layout fails here.
  EXPECT_EQ(reopened->vault, vault);
}

void write_fixture(const std::string& name, const SealedFile& file) {
  std::ofstream out(kDir + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ASSERT_TRUE(out.good()) << name;
}

// The older file holds a payload at version 1 whose credentials use the flat layout of that time,
// which the program no longer writes; it is sealed step by step as the cipher seals.
SealedFile seal_older_payload(std::string_view payload, std::string_view vault_id, std::string_view password,
                              RandomSource& random) {
  // Both are filled before anything else because the salt goes into the key derivation, the nonce
  // into the encryption, and both into the header.
  std::vector<std::uint8_t> salt(VAULT_SALT_LEN), nonce(VAULT_NONCE_LEN);
  random.fill(salt);
  random.fill(nonce);
  const auto key = *derive_vault_key(password, salt, DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS,
                                     DEFAULT_KDF_PARALLELISM);
  VaultEnvelope envelope;
  // The costs and salt recorded here must be the ones the key was just derived with, since opening
  // by password has to derive the same key again.
  envelope.header = {std::string(VAULT_MAGIC), VAULT_FORMAT_VERSION, std::string(vault_id),
                     {"argon2id", DEFAULT_KDF_MEMORY_KIB, DEFAULT_KDF_ITERATIONS, DEFAULT_KDF_PARALLELISM},
                     {"aes-256-gcm"}, base64_encode(salt), base64_encode(nonce),
                     base64_encode(*compute_key_verifier(key))};
  // Taken once the header is complete. AES-GCM authenticates this text with the ciphertext, so a
  // header field it covers can't change afterwards without making the opening fail.
  const std::string aad = vault_header_aad(envelope.header);
  envelope.ciphertext = base64_encode(*crypto::aes_256_gcm_seal(
      key, nonce, {reinterpret_cast<const std::uint8_t*>(aad.data()), aad.size()},
      {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()}));
  const std::string text = serialize_vault_envelope(envelope);
  return SealedFile(text.begin(), text.end());
}

// The DISABLED_ prefix keeps gtest from running this unless asked. It overwrites both files, and
// the older one gets a new salt and nonce from the system source on each run.
TEST(FixtureVaultsTest, DISABLED_WriteFixtureVaults) {
  testing::FakeRandomSource ids;
  testing::FakeUtcClock clock;
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);

  Vault vault = Vault::create(ids, clock);
  vault.folders.push_back(VaultFolder::create(ids, clock, SecretString("Trabajo")));
  // The folder is added first because this credential takes its id.
  vault.credentials.push_back(Credential::new_web(ids, clock, "Correo", "https://mail.example.com", "ana",
                                                  "s3cret-Pass", "Cuenta principal", vault.folders[0].id, true));
  for (int i = 0; i < 2; ++i) {
    std::get<WebCredentialData>(vault.credentials[0].data)
        .password_history.push_back(PasswordHistoryEntry::create(ids, SecretString("previous-" + std::to_string(i)),
                                                                 UtcInstant{1'714'000'000 + i * 86'400, 0}));
  }
  // The card goes second and the note third, the positions at which the opening test checks their
  // kinds.
  vault.credentials.push_back(Credential::new_bank_card(ids, clock, "Tarjeta", "ANA DIAZ", "4111111111111111",
                                                        "12/29", "123", "0000", false));
  vault.credentials.push_back(
      Credential::new_secure_note(ids, clock, "Nota", "línea 1\nlínea 2", std::nullopt, false));
  write_fixture("vault-current.quillora", cipher.create(vault, kCurrentPassword)->file);

  std::string history;
  // Builds the entries oldest first, dated 2023-01-01 to 2023-07-01, with a comma before each but
  // the first. The month is a literal 0 and one digit, so the dates stay valid up to nine entries.
  for (int i = 0; i < 7; ++i) {
    history += std::string(i ? "," : "") + "{\"id\":\"" + Uuid::new_v4(ids).to_string() + "\",\"password\":\"old-" +
               std::to_string(i) + "\",\"changedAt\":\"2023-0" + std::to_string(i + 1) + "-01T10:00:00Z\"}";
  }
  // Kept in a variable because the same id goes into both the payload and the envelope's header.
  const std::string vault_id = Uuid::new_v4(ids).to_string();
  const std::string payload =
      "{\"id\":\"" + vault_id +
      "\",\"payloadVersion\":1,\"createdAt\":\"2023-01-01T09:00:00Z\",\"updatedAt\":\"2023-08-01T09:00:00Z\","
      "\"settings\":{\"allowCredentialSharing\":false,\"clipboardTtlSeconds\":30},"
      "\"profile\":{\"name\":\"Ana\",\"email\":\"ana@example.com\"},"
      "\"credentials\":[{\"id\":\"" +
      Uuid::new_v4(ids).to_string() +
      "\",\"name\":\"Correo\",\"url\":\"https://mail.example.com\",\"username\":\"ana\",\"password\":\"current\","
      "\"passwordHistory\":[" +
      history +
      "],\"description\":\"\",\"folderId\":null,\"favorite\":true,\"createdAt\":\"2023-01-01T09:00:00Z\","
      "\"updatedAt\":\"2023-08-01T09:00:00Z\"},{\"id\":\"" +
      Uuid::new_v4(ids).to_string() +
      "\",\"name\":\"Banco\",\"password\":\"1234-banco\",\"favorite\":false,"
      "\"createdAt\":\"2023-01-02T09:00:00Z\",\"updatedAt\":\"2023-01-02T09:00:00Z\"}]}";
  write_fixture("vault-payload-v1.quillora", seal_older_payload(payload, vault_id, kOlderPassword, random));
}

}  // namespace
}  // namespace quillora
