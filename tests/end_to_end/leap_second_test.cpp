// A vault written elsewhere whose times include a leap second (second 60: valid RFC 3339, and read as such
// by the time reader) opens and lists through the command driver. Such a time is read as the second
// that follows it, as the POSIX formula counts it (23:59:60 is the instant of 00:00:00 the next day),
// and is written back in that form at the next save. The file is sealed with the cipher's own
// functions (as the fixtures' regeneration test seals the older payload), with the cheapest key
// derivation the vault file allows, so the test stays quick.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "domain/vault_envelope.hpp"
#include "domain/vault_key_material.hpp"
#include "end_to_end/driver_process.hpp"
#include "infrastructure/crypto/crypto_primitives.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "support/base64.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DriverProcess;

constexpr std::string_view kPassword = "leap second vault 2016";
constexpr std::string_view kVaultId = "6f1c2b7e-3d4a-4e5b-8c6d-7e8f9a0b1c2d";
constexpr std::string_view kFolderId = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
constexpr std::string_view kWebId = "11111111-2222-4333-8444-555555555555";
constexpr std::string_view kNoteId = "22222222-3333-4444-8555-666666666666";
constexpr std::string_view kFirstOld = "33333333-4444-4555-8666-777777777777";
constexpr std::string_view kSecondOld = "44444444-5555-4666-8777-888888888888";

std::string q(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A payload of the current version with a leap second in each place a time is stored, in the forms
// another writer may choose: "Z", a fraction, a numeric offset and lower-case letters.
std::string leap_second_payload() {
  return R"({"id":)" + q(kVaultId) +
         R"(,"payloadVersion":3,"createdAt":"2016-12-31T23:59:60Z","updatedAt":"2017-01-01T00:59:60+01:00",)"
         R"("settings":{"allowCredentialSharing":false,"clipboardTtlSeconds":45,"allowOnedriveSync":false},)"
         R"("profile":{"name":"Ana","email":"ana@example.com","avatarDataUrl":null},)"
         R"("folders":[{"id":)" + q(kFolderId) +
         R"(,"name":"Trabajo","createdAt":"2015-06-30T23:59:60.25Z","updatedAt":"2015-06-30t23:59:60z"}],)"
         R"("credentials":[{"id":)" + q(kWebId) +
         R"(,"name":"Correo","data":{"type":"web","fields":{"url":"https://mail.example.com","username":"ana",)"
         R"("password":"s3cret-Pass","passwordHistory":[{"id":)" + q(kFirstOld) +
         R"(,"password":"old-1","changedAt":"2016-12-31T23:59:60.5Z"},{"id":)" + q(kSecondOld) +
         R"(,"password":"old-2","changedAt":"2016-12-31 18:59:60.123456-05:00"}],"description":"","folderId":)" +
         q(kFolderId) +
         R"(}},"favorite":false,"createdAt":"2016-12-31T23:59:60Z","updatedAt":"2016-12-31T23:59:60.000000001Z"},)"
         R"({"id":)" + q(kNoteId) +
         R"(,"name":"Nota","data":{"type":"secureNote","fields":{"content":"texto","folderId":null}},)"
         R"("favorite":true,"createdAt":"2012-06-30T23:59:60Z","updatedAt":"2012-06-30T23:59:60Z"}]})";
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Seals `payload` into a vault file step by step, as VaultCipher::seal does.
std::vector<std::uint8_t> seal_vault_file(std::string_view payload) {
  const std::vector<std::uint8_t> salt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const std::vector<std::uint8_t> nonce = {21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  const auto key = derive_vault_key(kPassword, salt, KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, KDF_PARALLELISM_MIN);
  EXPECT_TRUE(key.has_value());
  VaultEnvelopeHeader header{std::string(VAULT_MAGIC),
                             VAULT_FORMAT_VERSION,
                             std::string(kVaultId),
                             {std::string(VAULT_KDF_ALGORITHM), KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN,
                              KDF_PARALLELISM_MIN},
                             {std::string(VAULT_CIPHER_ALGORITHM)},
                             base64_encode(salt),
                             base64_encode(nonce),
                             base64_encode(*compute_key_verifier(*key))};
  const std::string aad = vault_header_aad(header);
  const auto sealed = crypto::aes_256_gcm_seal(*key, nonce, bytes_of(aad), bytes_of(payload));
  EXPECT_TRUE(sealed.has_value());
  return serialize_vault_file(header, *sealed);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string command(std::string_view name, const std::string& request = {}) {
  std::string line = R"({"command":")" + std::string(name) + "\"";
  if (!request.empty()) line += R"(,"args":{"request":)" + request + "}";
  return line + "}";
}

std::string web_summary(bool favorite) {
  return R"({"type":"web","id":)" + q(kWebId) +
         R"(,"name":"Correo","url":"https://mail.example.com","username":"ana","description":"","folderId":)" +
         q(kFolderId) + R"(,"ownerLabel":"Solo tú","isFavorite":)" + (favorite ? "true" : "false") +
         R"(,"isRecent":false,"passwordHistoryCount":2})";
}
const std::string kNoteSummary = R"({"type":"secureNote","id":)" + q(kNoteId) +
                                 R"(,"name":"Nota","folderId":null,"ownerLabel":"Solo tú","isFavorite":true,)"
                                 R"("isRecent":false})";

TEST(LeapSecond, AVaultWrittenElsewhereWithSecondSixtyOpensAndLists) {
  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  ASSERT_EQ(::mkdir(data_dir.c_str(), 0700), 0);
  const std::vector<std::uint8_t> written = seal_vault_file(leap_second_payload());
  {
    std::ofstream out(data_dir / "vault.quillora", std::ios::binary);
    out.write(reinterpret_cast<const char*>(written.data()), static_cast<std::streamsize>(written.size()));
  }
  const std::string unlock = command("unlock_vault", R"({"masterPassword":)" + q(kPassword) + "}");
  const std::string session_start = R"({"ok":{"session":{"vaultId":)" + q(kVaultId) + R"(,"unlockedAt":")";
  const std::string list = command("list_credentials");
  const std::string listed = "{\"ok\":[" + web_summary(false) + "," + kNoteSummary + "]}";
  const std::string history = command("list_password_history", R"({"credentialId":)" + q(kWebId) + "}");
  // Newest first; 23:59:60.5 UTC is read as 00:00:00.5 the next day, and 18:59:60.123456 at -05:00
  // as 00:00:00.123456 UTC.
  const std::string listed_history = R"({"ok":[{"id":)" + q(kSecondOld) +
                                     R"(,"changedAt":"2017-01-01T00:00:00.123456+00:00"},{"id":)" +
                                     q(kFirstOld) + R"(,"changedAt":"2017-01-01T00:00:00.500+00:00"}]})";

  const struct {
    std::string line;
    std::string answer;  // whole, or its beginning when it ends in a time of the moment
    bool whole;
  } steps[] = {
      {command("get_vault_status"), R"({"ok":{"state":"locked"}})", true},
      {unlock, session_start, false},
      {list, listed, true},
      {history, listed_history, true},
      {command("list_folders"), R"({"ok":[{"id":)" + q(kFolderId) + R"(,"name":"Trabajo"}]})", true},
      // A change saves the vault again, with every time in the program's own form; it opens again.
      {command("set_credential_favorite", R"({"credentialId":)" + q(kWebId) + R"(,"favorite":true})"),
       "{\"ok\":" + web_summary(true) + "}", true},
      {command("lock_vault"), R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null}})", true},
      {unlock, session_start, false},
      {history, listed_history, true},
  };
  DriverProcess driver(QUILLORA_COMMAND_DRIVER, data_dir);
  for (const auto& step : steps) {
    const std::string answer = driver.call(step.line);
    if (step.whole) {
      EXPECT_EQ(answer, step.answer) << step.line;
    } else {
      EXPECT_TRUE(answer.starts_with(step.answer)) << step.line << "\nanswer: " << answer;
    }
  }
  EXPECT_EQ(driver.finish(), 0);

  // The vault was saved again by the program (the reopening above read that file).
  EXPECT_NE(read_text(data_dir / "vault.quillora"), std::string(written.begin(), written.end()));
}

}  // namespace
}  // namespace quillora
