// A vault's life through the command driver, over two real data folders: a vault with a folder and one
// credential of each kind, a password changed three times, the audit, an export to a file, and its
// import into a second vault that already holds one of the credentials; then that vault's audit, lock
// and unlock. Every answer is compared whole, with only identifiers and times left open.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "end_to_end/driver_process.hpp"
#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DriverProcess;

// The length of the lower-case hyphenated UUID text at the start of `text`, or 0.
std::size_t id_length(std::string_view text) {
  if (text.size() < 36) return 0;
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[i];
    // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23. Upper-case digits
    // are refused, so an answer that echoed an upper-case id would not match.
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    const bool ok = hyphen ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (!ok) return 0;
  }
  return 36;
}

// The length of the answer time at the start of `text` (RFC 3339 UTC ending in +00:00, with a fraction
// of 3, 6 or 9 digits only when it has one), or 0.
std::size_t time_length(std::string_view text) {
  // A 'd' stands for one digit and every other character for itself. The 19 characters run as far
  // as the seconds; the fraction and the offset are read after the loop.
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kShape.size()) return 0;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool ok = kShape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == kShape[i];
    if (!ok) return 0;
  }
  std::size_t at = kShape.size();
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    while (at + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1 + digits]))) ++digits;
    // A dot with no digit after it counts 0 and is refused here too. For
    // "2024-05-01T10:20:30.123+00:00", at goes from 19 to 23 and the function returns 29; without
    // the fraction it returns 25.
    if (digits != 3 && digits != 6 && digits != 9) return 0;
    at += 1 + digits;
  }
  return text.substr(at).starts_with("+00:00") ? at + 6 : 0;
}

// The texts in `answer` that stood for "<id>" (a lower-case hyphenated UUID) and "<time>" (an answer
// time) in `pattern`, in order; every other character of the pattern must match exactly. Nothing when
// the answer does not match.
std::optional<std::vector<std::string>> match(std::string_view answer, std::string_view pattern) {
  static constexpr std::string_view kId = "<id>";
  static constexpr std::string_view kTime = "<time>";
  std::vector<std::string> parts;
  std::size_t a = 0;
  // The two positions advance separately, because a placeholder and the text it stands for differ
  // in length. With the pattern {"id":"<id>"} both stand at 7 when the placeholder is met; then p
  // moves to 11 and a to 43, and the last two characters bring them to 13 and 45, the ends of both
  // texts.
  for (std::size_t p = 0; p < pattern.size();) {
    const std::string_view rest = pattern.substr(p);
    if (rest.starts_with(kId) || rest.starts_with(kTime)) {
      const bool id = rest.starts_with(kId);
      // a never passes answer.size(), so substr cannot throw. At the very end it gives an empty
      // view, for which both length functions return 0 and the match fails.
      const std::size_t length = id ? id_length(answer.substr(a)) : time_length(answer.substr(a));
      if (length == 0) return std::nullopt;
      parts.emplace_back(answer.substr(a, length));
      a += length;
      p += id ? kId.size() : kTime.size();
    } else {
      if (a >= answer.size() || answer[a] != pattern[p]) return std::nullopt;
      ++a;
      ++p;
    }
  }
  // The pattern is used up here, so any text left in the answer, such as an additional field, is a
  // mismatch.
  if (a != answer.size()) return std::nullopt;
  return parts;
}

// Calls the driver and checks the answer line against `pattern`; gives the open parts.
std::vector<std::string> expect(DriverProcess& driver, const std::string& line, const std::string& pattern) {
  // A driver that has ended gives "" here, which fails against any non-empty pattern. The failure
  // is recorded with EXPECT_TRUE and not ASSERT_TRUE, because a fatal assertion cannot be used in
  // a function that returns a value.
  const std::string answer = driver.call(line);
  auto parts = match(answer, pattern);
  EXPECT_TRUE(parts.has_value()) << "call:     " << line << "\nanswer:   " << answer << "\nexpected: " << pattern;
  // Enough empty parts to let the script go on to its next checks after a mismatch.
  return parts.value_or(std::vector<std::string>(8));
}

// The request is spliced in unchanged, so it must already be valid JSON: either an object with
// named fields or a list of values by position. command("lock_vault") gives
// {"command":"lock_vault"} with no "args" at all, while a request of [1] gives
// {"command":"lock_vault","args":{"request":[1]}}.
std::string command(std::string_view name, std::string_view request_json = {}) {
  std::string line = R"({"command":")" + std::string(name) + "\"";
  if (!request_json.empty()) line += R"(,"args":{"request":)" + std::string(request_json) + "}";
  return line + "}";
}

// Adds the quotes and escapes nothing, so the text must not hold quotes, backslashes or control
// characters. This applies to the file paths passed through it as well.
std::string q(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A bare fragment without commas around it; each summary function below supplies its own.
constexpr const char* kOwner = R"("ownerLabel":"Solo tú")";
const std::string kVaultLocked = R"({"error":{"code":"VAULT_LOCKED","message":"La bóveda está bloqueada."}})";

// The three passwords must differ: the script expects a refusal when the first one is used for the
// export, and the second vault has to open the exported file without sharing the first vault's
// password.
constexpr const char* kFirstMaster = "correct horse battery staple";
constexpr const char* kSecondMaster = "a second vault's own master password";
constexpr const char* kExportPassword = "export password 2024!";

// The fields stand in the exact order of the answer, because match compares character by
// character. Passing "<id>" as the id leaves it open and makes it the first returned part; passing
// a known id pins it. An empty folder becomes null, and the favourite flag is fixed to false, so
// this fits only credentials created that way.
std::string web_summary(const std::string& id, std::string_view name, std::string_view url, std::string_view username,
                        std::string_view description, const std::string& folder, int history) {
  return R"({"type":"web","id":")" + id + R"(","name":)" + q(name) + R"(,"url":)" + q(url) + R"(,"username":)" +
         q(username) + R"(,"description":)" + q(description) + R"(,"folderId":)" +
         (folder.empty() ? "null" : q(folder)) + "," + kOwner + R"(,"isFavorite":false,"isRecent":true,)" +
         R"("passwordHistoryCount":)" + std::to_string(history) + "}";
}

// Only the last four digits of the card number show, and there is no folderId field. The favourite
// flag is fixed to true, as the script creates the card.
std::string card_summary(const std::string& id) {
  return R"({"type":"bankCard","id":")" + id +
         R"(","name":"Visa","cardholderName":"Ana Pérez","maskedCardNumber":"**** **** **** 1111",)"
         R"("expiration":"12/29",)" + kOwner + R"(,"isFavorite":true,"isRecent":true})";
}

// The folder is always quoted here, with no null case, so callers must pass a real id.
std::string note_summary(const std::string& id, const std::string& folder) {
  return R"({"type":"secureNote","id":")" + id + R"(","name":"Alarma","folderId":")" + folder + "\"," + kOwner +
         R"(,"isFavorite":false,"isRecent":true})";
}

// Each driver has its own data folder, and the export file is what carries credentials from the
// first to the second. Ids taken from earlier answers are built into later requests and patterns,
// so the steps depend on their order, and one early mismatch can cause further ones. scratch is
// declared before both drivers and is therefore destroyed after them, when they have ended.
TEST(DriverScript, AVaultsLifeFromCreationToImportIntoASecondVault) {
  testing::TempFolder scratch;
  const fs::path export_file = scratch.path() / "copia.qz";

  // ---- the first vault ----
  DriverProcess first(QUILLORA_COMMAND_DRIVER, scratch.path() / "first");
  expect(first, command("get_vault_status"), R"({"ok":{"state":"notInitialized"}})");
  const auto session =
      expect(first, command("create_vault", R"({"masterPassword":)" + q(kFirstMaster) + "}"),
             R"({"ok":{"session":{"vaultId":"<id>","unlockedAt":"<time>"},"restoredFrom":null}})");
  // Nothing is left open in this pattern: the status must repeat the id and the unlock time of the
  // creation answer, character for character.
  expect(first, command("get_vault_status"),
         R"({"ok":{"state":"unlocked","session":{"vaultId":")" + session[0] + R"(","unlockedAt":")" + session[1] +
             R"("}}})");

  const std::string folder = expect(first, command("create_folder", R"({"name":"Trabajo"})"),
                                    R"({"ok":{"id":"<id>","name":"Trabajo"}})")[0];
  // Texts arrive untrimmed and are stored trimmed; a folder id in upper case names the same folder.
  std::string upper_folder = folder;
  // Only the letters a to f change; digits and hyphens pass through toupper as they are. The
  // answer below is still expected to show the lower-case id.
  for (char& c : upper_folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string web = expect(first,
                                 command("create_credential",
                                         R"({"type":"web","name":" Correo ","url":"https://mail.example.com",)"
                                         R"("username":"ana@example.com","password":"Primera-Clave-01",)"
                                         R"("description":"cuenta principal","folderId":")" +
                                             upper_folder + R"(","favorite":false})"),
                                 "{\"ok\":" +
                                     web_summary("<id>", "Correo", "https://mail.example.com", "ana@example.com",
                                                 "cuenta principal", folder, 0) +
                                     "}")[0];
  // The same command with its values by position instead of by name. The final true comes back as
  // "isFavorite":true in the summary.
  const std::string card =
      expect(first, command("create_credential", R"(["bankCard","Visa","Ana Pérez","4111 1111 1111 1111","12/29","123","4321",true])"),
             "{\"ok\":" + card_summary("<id>") + "}")[0];
  const std::string note = expect(first,
                                  command("create_credential", R"({"type":"secureNote","name":"Alarma",)"
                                                               R"("content":"código 2468","folderId":")" +
                                                                   folder + R"(","favorite":false})"),
                                  "{\"ok\":" + note_summary("<id>", folder) + "}")[0];

  // The password changed three times; the last one is weak.
  int history = 0;
  // Each update puts the password it replaces into the history, so the count goes 1, 2, 3.
  // Afterwards "corta" is current and the history holds, newest first, Tercera-Clave-03,
  // Segunda-Clave-02 and Primera-Clave-01.
  for (const char* password : {"Segunda-Clave-02", "Tercera-Clave-03", "corta"}) {
    expect(first,
           command("update_credential", R"({"type":"web","credentialId":")" + web +
                                            R"(","name":"Correo","url":"https://mail.example.com",)"
                                            R"("username":"ana@example.com","password":")" +
                                            password + R"(","description":"cuenta principal","folderId":")" + folder +
                                            R"(","favorite":false})"),
           "{\"ok\":" +
               web_summary(web, "Correo", "https://mail.example.com", "ana@example.com", "cuenta principal", folder,
                           ++history) +
               "}");
  }
  // The parts alternate between id and time: ids at 0, 2 and 4, times at 1, 3 and 5. changes[4] is
  // thus the oldest entry, which must reveal the password given at creation.
  const auto changes = expect(first, command("list_password_history", R"({"credentialId":")" + web + R"("})"),
                              R"({"ok":[{"id":"<id>","changedAt":"<time>"},{"id":"<id>","changedAt":"<time>"},)"
                              R"({"id":"<id>","changedAt":"<time>"}]})");
  // Comparing the texts compares the times, even when fractions differ in length, because '+'
  // sorts before both '.' and the digits. Equal times are allowed, since two changes can fall on
  // the same clock reading.
  EXPECT_GE(changes[1], changes[3]) << "newest first";
  EXPECT_GE(changes[3], changes[5]) << "newest first";
  expect(first, command("reveal_password_history", R"({"credentialId":")" + web + R"(","historyId":")" + changes[4] + R"("})"),
         R"({"ok":"Primera-Clave-01"})");
  expect(first, command("reveal_password", R"({"credentialId":")" + web + R"("})"), R"({"ok":"corta"})");

  // The credentials come in order of creation; the three updates have not moved the web credential
  // from first place.
  expect(first, command("list_credentials"),
         "{\"ok\":[" +
             web_summary(web, "Correo", "https://mail.example.com", "ana@example.com", "cuenta principal", folder, 3) +
             "," + card_summary(card) + "," + note_summary(note, folder) + "]}");
  expect(first, command("list_folders"), R"({"ok":[{"id":")" + folder + R"(","name":"Trabajo"}]})");
  // Only the web credential is analysed, not the card or the note. "corta" is five lower-case
  // letters, which yields all four reasons, and a reuseCount of 1 means that no other credential
  // shares it.
  expect(first, command("run_security_audit"),
         R"({"ok":{"analyzedCredentials":1,"weakCredentials":[{"credentialId":")" + web +
             R"(","name":"Correo","username":"ana@example.com",)"
             R"("reasons":["TOO_SHORT","MISSING_UPPERCASE","MISSING_NUMBER","MISSING_SYMBOL"],"reuseCount":1}],)"
             R"("reusedCredentials":[]}})");

  // The export: the master password is refused as export password; the chosen ids in any order.
  expect(first, command("export_credentials", "[" + q(kFirstMaster) + "," + q(kFirstMaster) + R"(,[")" + web + R"("]])"),
         R"({"error":{"code":"EXPORT_PASSWORD_MATCHES_MASTER",)"
         R"("message":"La contraseña de exportación debe ser distinta de la contraseña maestra."}})");
  // Sets the path that the export takes as the user's choice in the save dialog, so it has to come
  // before the export call.
  expect(first, R"({"command":"@dialog","args":{"save":)" + q(export_file.string()) + "}}", R"({"ok":null})");
  // The web id is listed twice, yet three credentials are exported: a repeated id counts once.
  expect(first,
         command("export_credentials", "{\"exportPassword\":" + q(kExportPassword) +
                                           ",\"exportPasswordConfirmation\":" + q(kExportPassword) +
                                           R"(,"credentialIds":[")" + note + R"(",")" + web + R"(",")" + card +
                                           R"(",")" + web + R"("]})"),
         R"({"ok":{"cancelled":false,"fileName":"copia.qz","exportedCredentials":3}})");
  EXPECT_TRUE(fs::exists(export_file));
  EXPECT_EQ(first.finish(), 0);

  // ---- the second vault ----
  DriverProcess second(QUILLORA_COMMAND_DRIVER, scratch.path() / "second");
  // The placeholders yield the vault id and the unlock time; only the id is kept, to check that
  // the two vaults differ and that unlocking later opens this same one.
  const std::string second_vault =
      expect(second, command("create_vault", "[" + q(kSecondMaster) + "]"),
             R"({"ok":{"session":{"vaultId":"<id>","unlockedAt":"<time>"},"restoredFrom":null}})")[0];
  EXPECT_NE(second_vault, session[0]);
  // The same login as the first vault's, in other letter case, and another login with its password.
  const std::string same_login = expect(second,
                                        command("create_credential", R"(["web","Correo B","HTTPS://mail.example.com",)"
                                                                     R"("ANA@example.com","Compartida-77!","",null,false])"),
                                        "{\"ok\":" +
                                            web_summary("<id>", "Correo B", "HTTPS://mail.example.com",
                                                        "ANA@example.com", "", "", 0) +
                                            "}")[0];
  // The description is a single space and comes back empty, since it is trimmed. The null folder
  // is expected through the empty folder argument of web_summary.
  const std::string other_login = expect(second,
                                         command("create_credential", R"(["web","Banco","https://bank.example","ana",)"
                                                                      R"("Compartida-77!"," ",null,false])"),
                                         "{\"ok\":" +
                                             web_summary("<id>", "Banco", "https://bank.example", "ana", "", "", 0) +
                                             "}")[0];

  expect(second, R"({"command":"@dialog","args":{"open":)" + q(export_file.string()) + "}}", R"({"ok":null})");
  // Index 0 is a duplicate of "Correo B" because address and user name agree when letter case is
  // ignored; the names and passwords differ. The preview keeps the order of creation, not the
  // order of the ids in the export request. For the card and the note, the url field holds a label
  // for the kind, and the card's username is its holder.
  const std::string import =
      expect(second, command("prepare_import", R"({"exportPassword":)" + q(kExportPassword) + "}"),
             R"({"ok":{"cancelled":false,"importSessionId":"<id>","fileName":"copia.qz","totalCredentials":3,)"
             R"("duplicateCredentials":1,"credentials":[)"
             R"({"index":0,"credentialType":"web","name":"Correo","url":"https://mail.example.com",)"
             R"("username":"ana@example.com","folder":"Trabajo","duplicate":true},)"
             R"({"index":1,"credentialType":"bankCard","name":"Visa","url":"Tarjeta bancaria",)"
             R"("username":"Ana Pérez","folder":null,"duplicate":false},)"
             R"({"index":2,"credentialType":"secureNote","name":"Alarma","url":"Nota segura","username":"",)"
             R"("folder":"Trabajo","duplicate":false}]}})")[0];
  // The totals account for the whole preview: 2 imported and 1 skipped make 3. This vault had no
  // folder yet, so "Trabajo" is created for the note.
  expect(second,
         command("commit_import", R"({"importSessionId":")" + import +
                                      R"(","detectDuplicates":true,"duplicateStrategy":"skip"})"),
         R"({"ok":{"importedCredentials":2,"overwrittenCredentials":0,"skippedCredentials":1,"createdFolders":1}})");
  // An import session serves one commit. The same id sent again, this time by position, is
  // answered as expired.
  expect(second, command("commit_import", R"([")" + import + R"(",true,"skip"])"),
         R"({"error":{"code":"IMPORT_SESSION_EXPIRED",)"
         R"("message":"La vista previa de importación expiró. Selecciona el archivo nuevamente."}})");

  const std::string second_folder =
      expect(second, command("list_folders"), R"({"ok":[{"id":"<id>","name":"Trabajo"}]})")[0];
  // The folder is carried over by name and gets an id of its own here, which is why the imported
  // note below is expected under second_folder.
  EXPECT_NE(second_folder, folder);
  // The two earlier credentials keep their names and places, so the skipped duplicate changed
  // nothing, and the imported ones follow. The open parts are the new ids: imported[0] for the
  // card and imported[1] for the note.
  const auto imported = expect(
      second, command("list_credentials"),
      "{\"ok\":[" +
          web_summary(same_login, "Correo B", "HTTPS://mail.example.com", "ANA@example.com", "", "", 0) + "," +
          web_summary(other_login, "Banco", "https://bank.example", "ana", "", "", 0) + "," + card_summary("<id>") +
          "," + note_summary("<id>", second_folder) + "]}");
  // The raw line is kept so that the list after unlocking can be compared with it whole, ids
  // included.
  const std::string listed_before_lock = second.call(command("list_credentials"));
  expect(second, command("reveal_secure_note", R"({"credentialId":")" + imported[1] + R"("})"), R"({"ok":"código 2468"})");

  // The shared password "Compartida-77!" has 14 characters of all four kinds, so nothing is weak;
  // a "corta" brought in by the import would show up here. reuseCount counts every holder, so each
  // of the two logins reports 2.
  expect(second, command("run_security_audit"),
         R"({"ok":{"analyzedCredentials":2,"weakCredentials":[],"reusedCredentials":[)"
         R"({"credentialId":")" + same_login + R"(","name":"Correo B","username":"ANA@example.com",)"
         R"("reasons":["REUSED_PASSWORD"],"reuseCount":2},)"
         R"({"credentialId":")" + other_login + R"(","name":"Banco","username":"ana",)"
         R"("reasons":["REUSED_PASSWORD"],"reuseCount":2}]}})");

  // Lock, and what a locked vault still answers.
  expect(second, command("lock_vault"), R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null}})");
  expect(second, command("get_vault_status"), R"({"ok":{"state":"locked"}})");
  // These commands need an open vault and must all give the same error, while the status call
  // above still answers but without a session.
  for (const char* name : {"list_credentials", "list_folders", "run_security_audit", "get_user_profile"}) {
    expect(second, command(name), kVaultLocked);
  }
  // A malformed id gives the not-found error and not the locked one, so the id is judged before
  // the lock.
  expect(second, command("delete_credential", R"({"credentialId":"not an id"})"),
         R"({"error":{"code":"CREDENTIAL_NOT_FOUND","message":"No se encontró la credencial solicitada."}})");
  // Generating works while locked. Length 0 is the lower limit and gives an empty password even
  // with every option false; 61 is one above the upper limit. Copying a generated password, by
  // contrast, needs an open vault.
  expect(second, command("generate_password", "[0,false,false,false,false]"), R"({"ok":""})");
  expect(second, command("generate_password", "[61,true,true,true,true]"),
         R"({"error":{"code":"INVALID_PASSWORD_GENERATOR","message":"La longitud debe estar entre 0 y 60 caracteres."}})");
  expect(second, command("copy_generated_password", R"({"password":"x"})"), kVaultLocked);

  // Unlock: the same vault, a new session, the same credentials.
  expect(second, command("unlock_vault", R"({"masterPassword":"not the password at all"})"),
         R"({"error":{"code":"INVALID_MASTER_PASSWORD","message":"La contraseña maestra actual no es válida."}})");
  // The refused attempt before this must not prevent the right password from working. The vault id
  // is pinned, and only the time of the new session is open.
  expect(second, command("unlock_vault", "[" + q(kSecondMaster) + "]"),
         R"({"ok":{"session":{"vaultId":")" + second_vault + R"(","unlockedAt":"<time>"},"restoredFrom":null}})");
  EXPECT_EQ(second.call(command("list_credentials")), listed_before_lock);
  EXPECT_EQ(second.finish(), 0);

  // The single entry is the backup that lock_vault reported with "backupCreated":true; creating,
  // importing, unlocking and finishing left no others. The count is taken after finish, when the
  // driver can no longer write.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path() / "second" / "backups"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quillora
