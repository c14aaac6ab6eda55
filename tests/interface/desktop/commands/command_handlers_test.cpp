// The handlers wired to the road, through the dispatcher: each hands the request's values to its use
// case and answers its answer object, a bare text or null. One scenario per group.

#include <gtest/gtest.h>

#include "interface/desktop/dispatcher_harness.hpp"

namespace quillora {
namespace {

using testing::CallAnswer;
using testing::DispatcherHarness;

// Takes its own copy of the text, so the caller keeps the lower-case id to compare with. The cast
// to unsigned char is needed because std::toupper is undefined for negative char values.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text is spliced in as it stands, without escaping, so it must already be valid JSON. Both
// objects and arrays are passed through it.
std::string request(std::string_view json) { return R"({"request":)" + std::string(json) + "}"; }

class CommandHandlers : public ::testing::Test {
 protected:
  CommandHandlers() { harness.vault.create_unlocked(); }

  // Goes straight to the service instead of the dispatcher, so the command under test is the first
  // one the harness sees. The id comes back in the lower-case form that the answers are compared
  // with.
  std::string add_web(std::string_view name, std::string_view password) {
    auto overview = harness.vault.service.create_credential(
        WebCredentialInput{SecretString(name), SecretString("https://example.com"), SecretString("ana"),
                           SecretString(password), SecretString(""), std::nullopt, false});
    return overview->id().to_string();
  }
  // The last text, "0000", is the PIN that the bank secret test reveals.
  std::string add_card() {
    auto overview = harness.vault.service.create_credential(
        BankCardInput{SecretString("Visa"), SecretString("Ana"), SecretString("4111 1111 1111 1234"),
                      SecretString("12/29"), SecretString("321"), SecretString("0000"), false});
    return overview->id().to_string();
  }

  // GoogleTest builds a new fixture object for each test, so no credential, setting or clipboard
  // copy carries over from one test to another.
  DispatcherHarness harness;
};

TEST_F(CommandHandlers, CredentialsAnswerInLowerCaseAndSecretsAsBareTexts) {
  const std::string id = add_web("Correo", "Passw0rd!");
  // The id is sent in upper case and still finds the credential. The answer is a JSON string,
  // quotes included, not an object around the password.
  EXPECT_EQ(harness.call("reveal_password", request(R"({"credentialId":")" + upper(id) + R"("})")).json,
            R"("Passw0rd!")");
  // A text that is no id at all gets the error object of a missing credential, not a decoding
  // refusal.
  EXPECT_EQ(harness.call("reveal_password", request(R"({"credentialId":"abc"})")).json,
            ErrorObject::from_app_error(AppErrorKind::CredentialNotFound).serialize());

  const CallAnswer copied = harness.call("copy_credential_password", request(R"({"credentialId":")" + id + R"("})"));
  EXPECT_TRUE(copied.ok);
  EXPECT_EQ(copied.json, "null");
  // The command itself answers only null, so the password has to be looked for in the last copy
  // the clipboard recorded.
  EXPECT_EQ(harness.vault.clipboard->copies().back().text.view(), "Passw0rd!");

  const CallAnswer favorite =
      harness.call("set_credential_favorite", request(R"([")" + upper(id) + R"(", true])"));
  EXPECT_NE(favorite.json.find(R"("id":")" + id + R"(")"), std::string::npos) << favorite.json;
  EXPECT_NE(favorite.json.find(R"("isFavorite":true)"), std::string::npos) << favorite.json;

  const CallAnswer listed = harness.call("list_credentials");
  EXPECT_TRUE(listed.ok);
  EXPECT_EQ(listed.json.front(), '[');
  EXPECT_NE(listed.json.find(R"("type":"web","id":")" + id), std::string::npos);

  const CallAnswer spotlight = harness.call("list_spotlight_items");
  // The whole text is compared, which pins the order of the keys and the username as subtitle.
  EXPECT_EQ(spotlight.json,
            R"([{"credentialId":")" + id + R"(","credentialType":"web","name":"Correo","subtitle":"ana"}])");

  const CallAnswer deleted = harness.call("delete_credential", request(R"({"credentialId":")" + upper(id) + R"("})"));
  // The bare id comes back in lower case although it was sent in upper case.
  EXPECT_EQ(deleted.json, "\"" + id + "\"");
  EXPECT_EQ(harness.call("list_credentials").json, "[]");
}

TEST_F(CommandHandlers, BankSecretsAndPasswordHistory) {
  const std::string card = add_card();
  // Without a third value no password was given, which is answered differently from a wrong one.
  EXPECT_EQ(harness.call("reveal_bank_secret", request(R"({"credentialId":")" + card + R"(","field":"cvv"})")).json,
            ErrorObject::from_app_error(AppErrorKind::SensitiveAuthenticationRequired).serialize());
  // {"pin":null} is the object spelling of the plain text "pin"; both are accepted as the field.
  // The master password follows by position.
  EXPECT_EQ(harness.call("reveal_bank_secret",
                         request(R"([")" + card + R"(",{"pin":null},")" + testing::VaultServiceFixture::kPassword + R"("])"))
                .json,
            R"({"value":"0000"})");

  const std::string web = add_web("Correo", "first password");
  // Replacing the password through the service leaves exactly one history entry, holding "first
  // password".
  auto update = harness.vault.service.update_credential(WebCredentialUpdate{
      web, SecretString("Correo"), SecretString("https://example.com"), SecretString("ana"),
      SecretString("second password"), SecretString(""), std::nullopt, false});
  ASSERT_TRUE(update.has_value());
  const CallAnswer history = harness.call("list_password_history", request(R"({"credentialId":")" + web + R"("})"));
  ASSERT_TRUE(history.ok) << history.json;
  // The opening [{"id":" is 8 characters long and the id's text form 36, so this cuts out the id
  // of the first entry. The assertion above stops the test before an error object could be cut up
  // the same way.
  const std::string history_id = history.json.substr(8, 36);
  EXPECT_EQ(history.json, R"([{"id":")" + history_id + R"(","changedAt":"2024-05-01T08:00:00+00:00"}])");
  EXPECT_EQ(harness.call("reveal_password_history",
                         request(R"({"credentialId":")" + web + R"(","historyId":")" + upper(history_id) + R"("})"))
                .json,
            R"("first password")");
  // The keys come in the opposite order to the reveal above, since an object's fields are matched
  // by name.
  const CallAnswer restored = harness.call(
      "restore_password_history", request(R"({"historyId":")" + history_id + R"(","credentialId":")" + web + R"("})"));
  // The count stays at 1 instead of growing to 2, so a restore does not simply pile another entry
  // on the existing one.
  EXPECT_NE(restored.json.find(R"("passwordHistoryCount":1})"), std::string::npos) << restored.json;
  EXPECT_EQ(harness.call("reveal_password", request(R"({"credentialId":")" + web + R"("})")).json,
            R"("first password")");
}

TEST_F(CommandHandlers, FoldersProfileSettingsAndPreferences) {
  const CallAnswer folder = harness.call("create_folder", request(R"(["Work"])"));
  ASSERT_TRUE(folder.ok) << folder.json;
  // Without the array bracket the opening {"id":" is 7 characters long, one less than in a history
  // answer.
  const std::string folder_id = folder.json.substr(7, 36);
  EXPECT_EQ(folder.json, R"({"id":")" + folder_id + R"(","name":"Work"})");
  EXPECT_EQ(harness.call("list_folders").json, "[" + folder.json + "]");
  // No credential was put in the folder, hence the zero.
  EXPECT_EQ(harness.call("delete_folder", request(R"({"folderId":")" + upper(folder_id) + R"("})")).json,
            R"({"folderId":")" + folder_id + R"(","unassignedCredentials":0})");

  EXPECT_EQ(harness.call("update_user_profile", request(R"({"name":"Ana","email":"ana@example.com"})")).json,
            R"({"name":"Ana","email":"ana@example.com","avatarDataUrl":null})");

  // The refused 14 leaves no trace: the next answer still shows a clipboard time of 45 seconds.
  EXPECT_EQ(harness.call("set_clipboard_ttl", request(R"({"ttlSeconds":14})")).json,
            ErrorObject::from_app_error(AppErrorKind::InvalidClipboardTtl).serialize());
  EXPECT_EQ(harness.call("set_allow_credential_sharing", request(R"({"allow":true})")).json,
            R"({"allowCredentialSharing":true,"clipboardTtlSeconds":45,"allowOneDriveSync":false,)"
            R"("useWindowsHello":false,"shareSessionActive":false,"shareSessionExpiresAt":null})");
  const CallAnswer grant = harness.call("begin_share_session", request(R"(["correct horse battery"])"));
  EXPECT_EQ(grant.json, R"({"expiresAt":"2024-05-01T08:05:00+00:00"})");
  // The settings must report the same end of the session that the grant announced.
  EXPECT_NE(harness.call("get_vault_settings").json.find(R"("shareSessionExpiresAt":"2024-05-01T08:05:00+00:00")"),
            std::string::npos);
  // Only the opening brace is checked, so the test asks for an object and leaves its contents
  // open.
  EXPECT_EQ(harness.call("probe_onedrive_sync").json.front(), '{');

  EXPECT_EQ(harness.call("get_app_settings").json, R"({"language":"es","theme":"dark"})");
  // The theme is sent in the object spelling of a variant, and the language stays as it was.
  EXPECT_EQ(harness.call("set_app_theme", request(R"({"theme":{"system":null}})")).json,
            R"({"language":"es","theme":"system"})");
  EXPECT_EQ(harness.call("set_app_language", request(R"(["en"])")).json, R"({"language":"en","theme":"system"})");
  // Two setters ran, so two saves; reading the settings adds none.
  EXPECT_EQ(harness.settings_store->saved.size(), 2u);
}

TEST_F(CommandHandlers, TheGeneratorNeedsNoVault) {
  // Locking first is what gives the test its meaning: anything the generator answers afterwards
  // was made without an open vault.
  ASSERT_TRUE(harness.call("lock_vault").ok);
  // Length 0 with every character group off is valid and gives an empty text, not an error.
  EXPECT_EQ(harness.call("generate_password", request("[0,false,false,false,false]")).json, R"("")");
  // 61 is one above the upper limit named in the message.
  EXPECT_EQ(harness.call("generate_password", request("[61,true,true,true,true]")).json,
            R"({"code":"INVALID_PASSWORD_GENERATOR","message":"La longitud debe estar entre 0 y 60 caracteres."})");
  const CallAnswer generated = harness.call("generate_password", request("[20,true,true,true,true]"));
  EXPECT_TRUE(generated.ok);
  // 20 characters and the two JSON quotes make 22. The sum holds only while no generated character
  // needs escaping, as a quote or a backslash would.
  EXPECT_EQ(generated.json.size(), 22u) << generated.json;
  // Generating works while locked, but copying the result does not.
  EXPECT_EQ(harness.call("copy_generated_password", request(R"({"password":"x"})")).json,
            ErrorObject::from_app_error(AppErrorKind::VaultLocked).serialize());
}

}  // namespace
}  // namespace quillora
