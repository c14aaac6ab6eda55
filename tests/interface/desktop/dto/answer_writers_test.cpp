// The answer objects: keys in their order, identifiers in lower case, the time texts, null for a
// missing text, the one absent key, and the bank secret wiped once written.

#include <gtest/gtest.h>

#include "interface/desktop/dto/answer_writers.hpp"

namespace quillora::dto {
namespace {

// Pins the JSON text of the answer writers by comparing whole strings, so key order, missing
// spaces and escapes count as much as the values. written() hands a callback a fresh AnswerWriter,
// then copies the finished text out of what take() returns before that temporary ends. The tests
// build plain values, many of them around the kMay1 instant, pass them to a writer through a
// lambda and compare the result with a literal. No state carries over from one written() call to
// the next.
template <class Write>
std::string written(Write write) {
  AnswerWriter out;
  write(out);
  return std::string(out.take().view());
}

// Dereferences the parse result without a check, so the text must be a well-formed identifier.
// Capital hex digits are accepted, and the expected texts show them in lower case.
Uuid uuid(std::string_view text) { return *Uuid::parse(text); }

// Seconds since 1970 in UTC. The expected texts are worked out from it by hand: kMay1 - 60 reads
// 07:59:00 and kMay1 + 300 reads 08:05:00, so a new value here means new literals below.
constexpr std::int64_t kMay1 = 1'714'550'400;  // 2024-05-01T08:00:00Z
// A kept backup's file name, as the lock, the reload and the sign-in give it: written as it comes.
constexpr const char* kKeptIn = "vault-backup-20240501T080000.000000Z-00000000-0000-4000-8000-00000000000b.quillora";

// The fraction grows in groups of three digits and stops at the first length that loses nothing. 0
// ns gives no fraction, 250,000,000 ns fits three digits as .250, 2,000 ns needs six as .000002,
// and 1,500 ns needs nine as .000001500, trailing zeros included. UTC is written as +00:00, not as
// Z.
TEST(AnswerWriters, TimesCarryTheFewestFractionDigitsAndTheNumericOffset) {
  const struct {
    std::uint32_t nanos;
    const char* text;
  } cases[] = {
      {0, "2024-05-01T08:00:00+00:00"},
      {250'000'000, "2024-05-01T08:00:00.250+00:00"},
      {1'500, "2024-05-01T08:00:00.000001500+00:00"},
      {2'000, "2024-05-01T08:00:00.000002+00:00"},
  };
  for (const auto& c : cases) {
    const UtcInstant time{kMay1, c.nanos};
    // The same instant goes through two routes, a JSON object here and a bare string below, and
    // both must give the same text.
    EXPECT_EQ(written([&](AnswerWriter& out) { write_share_session_grant(out, time); }),
              std::string(R"({"expiresAt":")") + c.text + R"("})");
    // A default identifier will do, because this check reads just the time half of the result.
    EXPECT_EQ(format_id_and_time(Uuid{}, time).time, c.text);
  }
}

TEST(AnswerWriters, IdentifiersAreLowerCase) {
  const Uuid id = uuid("0F8FAD5B-D9CB-469F-A165-70867728950E");
  // An identifier on its own is still a JSON value, so the quotes belong to the expected text.
  EXPECT_EQ(written([&](AnswerWriter& out) { write_id(out, id); }), R"("0f8fad5b-d9cb-469f-a165-70867728950e")");
  EXPECT_EQ(written([&](AnswerWriter& out) { write_folder_deletion_result(out, {id, 3}); }),
            R"({"folderId":"0f8fad5b-d9cb-469f-a165-70867728950e","unassignedCredentials":3})");
  EXPECT_EQ(written([&](AnswerWriter& out) { write_password_history_item(out, id, UtcInstant{kMay1, 0}); }),
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","changedAt":"2024-05-01T08:00:00+00:00"})");
}

TEST(AnswerWriters, VaultStatusLeavesOutTheSessionUnlessUnlocked) {
  // 5,000,000 ns is 5 ms, which the texts below show as .005.
  const SessionInfo session{uuid("00000000-0000-4000-8000-000000000001"), UtcInstant{kMay1, 5'000'000}};
  // Without a session the key is left out altogether, unlike most missing values in these answers,
  // which are written as null.
  EXPECT_EQ(written([](AnswerWriter& out) { write_vault_status(out, {VaultState::NotInitialized, std::nullopt}); }),
            R"({"state":"notInitialized"})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_vault_status(out, {VaultState::Locked, std::nullopt}); }),
            R"({"state":"locked"})");
  EXPECT_EQ(written([&](AnswerWriter& out) { write_vault_status(out, {VaultState::Unlocked, session}); }),
            R"({"state":"unlocked","session":{"vaultId":"00000000-0000-4000-8000-000000000001",)"
            R"("unlockedAt":"2024-05-01T08:00:00.005+00:00"}})");
  // The session result wraps the same session object and adds restoredFrom beside it, as null when
  // the vault file itself was opened.
  EXPECT_EQ(written([&](AnswerWriter& out) { write_session_result(out, session); }),
            R"({"session":{"vaultId":"00000000-0000-4000-8000-000000000001",)"
            R"("unlockedAt":"2024-05-01T08:00:00.005+00:00"},"restoredFrom":null})");
  // Opened from a copy in place of the vault file: which copy, from when, and why. The status leaves
  // it out.
  // An olderKey sign-in names the backup that keeps the file it found, or null where keeping it failed.
  const struct {
    VaultCopyKind kind;
    VaultFileState file;
    // Written as null when empty. That happens for a missing file, and also for an olderKey file
    // that could not be kept, so vaultFile is needed to tell the two apart.
    std::optional<std::string> kept_in;
    const char* text;
  } restores[] = {
      {VaultCopyKind::Backup, VaultFileState::Missing, std::nullopt,
       R"("copy":"backup","savedAt":"2024-05-01T07:59:00.250+00:00","vaultFile":"missing","keptIn":null)"},
      {VaultCopyKind::PreviousVersion, VaultFileState::OlderKey, kKeptIn,
       R"("copy":"previousVersion","savedAt":"2024-05-01T07:59:00.250+00:00","vaultFile":"olderKey",)"
       R"("keptIn":"vault-backup-20240501T080000.000000Z-00000000-0000-4000-8000-00000000000b.quillora")"},
      {VaultCopyKind::Backup, VaultFileState::OlderKey, std::nullopt,
       R"("copy":"backup","savedAt":"2024-05-01T07:59:00.250+00:00","vaultFile":"olderKey","keptIn":null)"},
  };
  for (const auto& restore : restores) {
    // A fresh copy for each row, so the plain session stays without a restored copy.
    SessionInfo restored = session;
    // One minute before kMay1 plus 250 ms, hence 07:59:00.250 in every row. It differs from the
    // unlock time, so mixing up the two times would show.
    restored.restored_from = RestoredCopy{restore.kind, UtcInstant{kMay1 - 60, 250'000'000}, restore.file, restore.kept_in};
    // The prefix has already closed the session object. The two closing braces end restoredFrom
    // and then the whole answer.
    EXPECT_EQ(written([&](AnswerWriter& out) { write_session_result(out, restored); }),
              std::string(R"({"session":{"vaultId":"00000000-0000-4000-8000-000000000001",)"
                          R"("unlockedAt":"2024-05-01T08:00:00.005+00:00"},"restoredFrom":{)") +
                  restore.text + "}}");
    // The same restored session goes in, yet the status text matches that of a plain one: the
    // details of the copy are given in the session result and not repeated in the status.
    EXPECT_EQ(written([&](AnswerWriter& out) { write_vault_status(out, {VaultState::Unlocked, restored}); }),
              R"({"state":"unlocked","session":{"vaultId":"00000000-0000-4000-8000-000000000001",)"
              R"("unlockedAt":"2024-05-01T08:00:00.005+00:00"}})");
  }
}

TEST(AnswerWriters, StatusAndSettingsObjects) {
  // Members left out of the braces take their defaults, which come out as false and null. The keys
  // stay, so a reader finds the same four in either answer.
  EXPECT_EQ(written([](AnswerWriter& out) { write_lock_result(out, {true}); }),
            R"({"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_lock_result(out, {true, true, UtcInstant{kMay1, 0}, kKeptIn}); }),
            R"({"backupCreated":true,"rekeyedElsewhere":true,"keptAt":"2024-05-01T08:00:00+00:00",)"
            R"("keptIn":"vault-backup-20240501T080000.000000Z-00000000-0000-4000-8000-00000000000b.quillora"})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_windows_hello_status(out, {true, false, true}); }),
            R"({"supported":true,"enabled":false,"masterPasswordRequired":true})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_onedrive_probe_result(out, {true, false}); }),
            R"({"available":true,"vaultFound":false})");
  // The first row sets neither kept value nor the retired flag, the second adds the kept time and
  // name, and the third also turns keptRetired on. The last two rows differ in that flag alone.
  const struct {
    SyncReloadResult result;
    const char* text;  // after "writtenBack"
  } reloads[] = {
      {{uuid("00000000-0000-4000-8000-00000000000A"), UtcInstant{kMay1, 0}, true},
       R"(true,"keptAt":null,"keptIn":null,"keptRetired":false})"},
      {{uuid("00000000-0000-4000-8000-00000000000A"), UtcInstant{kMay1, 0}, false, UtcInstant{kMay1, 0}, kKeptIn},
       R"(false,"keptAt":"2024-05-01T08:00:00+00:00",)"
       R"("keptIn":"vault-backup-20240501T080000.000000Z-00000000-0000-4000-8000-00000000000b.quillora",)"
       R"("keptRetired":false})"},
      {{uuid("00000000-0000-4000-8000-00000000000A"), UtcInstant{kMay1, 0}, false, UtcInstant{kMay1, 0}, kKeptIn, true},
       R"(false,"keptAt":"2024-05-01T08:00:00+00:00",)"
       R"("keptIn":"vault-backup-20240501T080000.000000Z-00000000-0000-4000-8000-00000000000b.quillora",)"
       R"("keptRetired":true})"},
  };
  for (const auto& reload : reloads) {
    // The rows share the identifier and update time, so that part is fixed here. The identifier
    // goes in ending in a capital A and comes out ending in a small one.
    EXPECT_EQ(written([&](AnswerWriter& out) { write_sync_reload_result(out, reload.result); }),
              std::string(R"({"vaultId":"00000000-0000-4000-8000-00000000000a",)"
                          R"("updatedAt":"2024-05-01T08:00:00+00:00","writtenBack":)") +
                  reload.text);
  }

  // With no share session the expiry is written as null rather than dropped, in contrast to the
  // session key of the vault status.
  VaultSettingsView view{true, 30, true, false, false, std::nullopt};
  EXPECT_EQ(written([&](AnswerWriter& out) { write_vault_settings_view(out, view); }),
            R"({"allowCredentialSharing":true,"clipboardTtlSeconds":30,"allowOneDriveSync":true,)"
            R"("useWindowsHello":false,"shareSessionActive":false,"shareSessionExpiresAt":null})");
  view.share_session_active = true;
  // 300 seconds after 08:00:00, so the expiry reads 08:05:00.
  view.share_session_expires_at = UtcInstant{kMay1 + 300, 0};
  EXPECT_EQ(written([&](AnswerWriter& out) { write_vault_settings_view(out, view); }),
            R"({"allowCredentialSharing":true,"clipboardTtlSeconds":30,"allowOneDriveSync":true,)"
            R"("useWindowsHello":false,"shareSessionActive":true,"shareSessionExpiresAt":"2024-05-01T08:05:00+00:00"})");

  // Also pins the defaults of AppSettings: changing the default language or theme breaks this line
  // even if the writer stays the same.
  EXPECT_EQ(written([](AnswerWriter& out) { write_app_settings(out, AppSettings{}); }),
            R"({"language":"es","theme":"dark"})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_app_settings(out, {AppLanguage::En, AppTheme::System}); }),
            R"({"language":"en","theme":"system"})");
}

// Summaries carry what a list needs and leave out the secrets: no password, full card number, CVV,
// PIN or note content appears in the expected texts. The set of keys depends on the kind; a card,
// for example, has no folderId, and passwordHistoryCount is found on the web kind alone.
TEST(AnswerWriters, CredentialSummariesByKind) {
  const UtcInstant now{kMay1, 0};
  const Uuid folder = uuid("00000000-0000-4000-8000-0000000000F0");
  // Its earlier time lies 604,800 seconds, exactly seven days, before now and still counts as
  // recent, so the limit is inclusive. The quotes in the name and the line break in the
  // description are there to be escaped.
  Credential web{uuid("00000000-0000-4000-8000-000000000001"), SecretString("Correo \"personal\""),
                 WebCredentialData{SecretString("https://mail.example"), SecretString("ana"), SecretString("pw"), {},
                                   SecretString("línea\n2"), std::nullopt},
                 true, UtcInstant{kMay1 - 604'800, 0}, now};
  // One second past seven days, so no longer recent. The last time is now in all three
  // credentials, which shows that recency follows the earlier one. The number mixes a hyphen and a
  // space as separators.
  Credential card{uuid("00000000-0000-4000-8000-000000000002"), SecretString("Visa"),
                  BankCardData{SecretString("Ana Pérez"), SecretString("4111-1111 1111-1234"), SecretString("12/29"),
                               SecretString("123"), SecretString("0000")},
                  false, UtcInstant{kMay1 - 604'801, 0}, now};
  Credential note{uuid("00000000-0000-4000-8000-000000000003"), SecretString("Nota"),
                  SecureNoteData{SecretString("secret content"), folder}, false, now, now};

  // The real line break in the description becomes a backslash and an n, and the quotes gain
  // backslashes, while accented letters pass through unescaped.
  EXPECT_EQ(written([&](AnswerWriter& out) { write_credential_summary(out, summarize_credential(web, now)); }),
            R"({"type":"web","id":"00000000-0000-4000-8000-000000000001","name":"Correo \"personal\"",)"
            R"("url":"https://mail.example","username":"ana","description":"línea\n2","folderId":null,)"
            R"("ownerLabel":"Solo tú","isFavorite":true,"isRecent":true,"passwordHistoryCount":0})");
  // The mask is a fixed pattern with the last four digits, so 4111-1111 1111-1234 shows as 1234
  // after three starred groups, whatever separators it was stored with.
  EXPECT_EQ(written([&](AnswerWriter& out) { write_credential_summary(out, summarize_credential(card, now)); }),
            R"({"type":"bankCard","id":"00000000-0000-4000-8000-000000000002","name":"Visa",)"
            R"("cardholderName":"Ana Pérez","maskedCardNumber":"**** **** **** 1234","expiration":"12/29",)"
            R"("ownerLabel":"Solo tú","isFavorite":false,"isRecent":false})");
  EXPECT_EQ(written([&](AnswerWriter& out) { write_credential_summary(out, summarize_credential(note, now)); }),
            R"({"type":"secureNote","id":"00000000-0000-4000-8000-000000000003","name":"Nota",)"
            R"("folderId":"00000000-0000-4000-8000-0000000000f0","ownerLabel":"Solo tú","isFavorite":false,)"
            R"("isRecent":true})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_credential_summaries(out, {}); }), "[]");
  // This writer gets the subtitle ready made and writes it as it comes, so any masking must have
  // been done by the caller.
  EXPECT_EQ(written([&](AnswerWriter& out) {
              write_spotlight_item(out, card.id, CredentialKind::BankCard, "Visa", "Ana · **** **** **** 1234");
            }),
            R"({"credentialId":"00000000-0000-4000-8000-000000000002","credentialType":"bankCard","name":"Visa",)"
            R"("subtitle":"Ana · **** **** **** 1234"})");
}

// The writer changes its argument: it takes the secret, writes it and leaves the caller's string
// empty. A caller that needs the value afterwards has to keep its own copy.
TEST(AnswerWriters, TheBankSecretIsWipedOnceWritten) {
  SecretString value("1234");
  EXPECT_EQ(written([&](AnswerWriter& out) { write_bank_secret_value(out, value); }), R"({"value":"1234"})");
  EXPECT_TRUE(value.empty());
  // An empty string may still hold its old buffer. Zero capacity shows that the buffer was given
  // up too, not just the length reset.
  EXPECT_EQ(value.capacity(), 0u);
}

TEST(AnswerWriters, FolderProfileAuditAndTransferObjects) {
  const FolderSummary work{uuid("00000000-0000-4000-8000-0000000000F0"), SecretString("Work")};
  // A span over one object stands in for a list, which avoids building a container.
  EXPECT_EQ(written([&](AnswerWriter& out) { write_folder_summaries(out, std::span(&work, 1)); }),
            R"([{"id":"00000000-0000-4000-8000-0000000000f0","name":"Work"}])");
  EXPECT_EQ(written([](AnswerWriter& out) { write_folder_summaries(out, {}); }), "[]");

  // The avatar is optional: null while unset, then the data URL as a plain string with its slashes
  // unescaped.
  UserProfile profile{SecretString("Ana"), SecretString("ana@example.com"), std::nullopt};
  EXPECT_EQ(written([&](AnswerWriter& out) { write_user_profile(out, profile); }),
            R"({"name":"Ana","email":"ana@example.com","avatarDataUrl":null})");
  profile.avatar_data_url = SecretString("data:image/png;base64,AA==");
  EXPECT_EQ(written([&](AnswerWriter& out) { write_user_profile(out, profile); }),
            R"({"name":"Ana","email":"ana@example.com","avatarDataUrl":"data:image/png;base64,AA=="})");

  SecurityAuditReport report;
  report.analyzed_credentials = 3;
  // The reason constants come out as upper-case codes in the order they were added. A reuse count
  // of 1 belongs to a password used by this credential alone.
  report.weak_credentials.push_back(AuditFinding{uuid("00000000-0000-4000-8000-000000000001"), SecretString("A"),
                                                 SecretString("a"), {kReasonTooShort, kReasonMissingSymbol}, 1});
  // An empty username stays an empty string. It is not turned into null, which is kept for values
  // that are absent.
  report.reused_credentials.push_back(
      AuditFinding{uuid("00000000-0000-4000-8000-000000000002"), SecretString("B"), SecretString(""), {kReasonReusedPassword}, 2});
  EXPECT_EQ(written([&](AnswerWriter& out) { write_security_audit_result(out, report); }),
            R"({"analyzedCredentials":3,"weakCredentials":[{"credentialId":"00000000-0000-4000-8000-000000000001",)"
            R"("name":"A","username":"a","reasons":["TOO_SHORT","MISSING_SYMBOL"],"reuseCount":1}],)"
            R"("reusedCredentials":[{"credentialId":"00000000-0000-4000-8000-000000000002","name":"B","username":"",)"
            R"("reasons":["REUSED_PASSWORD"],"reuseCount":2}]})");

  // A cancelled export keeps the full set of keys, with null for the name and 0 for the count.
  EXPECT_EQ(written([](AnswerWriter& out) { write_export_result(out, ExportResult{true, std::nullopt, 0}); }),
            R"({"cancelled":true,"fileName":null,"exportedCredentials":0})");
  EXPECT_EQ(written([](AnswerWriter& out) { write_export_result(out, ExportResult{false, "a.qz", 2}); }),
            R"({"cancelled":false,"fileName":"a.qz","exportedCredentials":2})");
  // Four different numbers, so two counts written under each other's keys would fail the
  // comparison.
  EXPECT_EQ(written([](AnswerWriter& out) { write_import_result(out, ImportResult{1, 2, 3, 4}); }),
            R"({"importedCredentials":1,"overwrittenCredentials":2,"skippedCredentials":3,"createdFolders":4})");
  // Everything but the flag keeps its default, so this pins those defaults as well: null session
  // and file name, zero counts and an empty array instead of null.
  EXPECT_EQ(written([](AnswerWriter& out) { ImportPreview cancelled; cancelled.cancelled = true; write_import_preview(out, cancelled); }),
            R"({"cancelled":true,"importSessionId":null,"fileName":null,"totalCredentials":0,)"
            R"("duplicateCredentials":0,"credentials":[]})");
  ImportPreview preview{false, uuid("00000000-0000-4000-8000-0000000000AB"), "backup.qz", 2, 1, {}};
  // A card has no address, so the url key carries a label here. Its missing folder is written as
  // null.
  preview.credentials.push_back(ImportPreviewItem{0, CredentialKind::BankCard, SecretString("Visa"),
                                                  SecretString("Tarjeta bancaria"), SecretString("Ana"), std::nullopt,
                                                  false});
  preview.credentials.push_back(ImportPreviewItem{1, CredentialKind::Web, SecretString("Correo"),
                                                  SecretString("https://mail"), SecretString("ana"),
                                                  SecretString("Personal"), true});
  // The items follow in the order they were added, each with its own index, separated by commas
  // without spaces.
  EXPECT_EQ(written([&](AnswerWriter& out) { write_import_preview(out, preview); }),
            R"({"cancelled":false,"importSessionId":"00000000-0000-4000-8000-0000000000ab","fileName":"backup.qz",)"
            R"("totalCredentials":2,"duplicateCredentials":1,"credentials":[)"
            R"({"index":0,"credentialType":"bankCard","name":"Visa","url":"Tarjeta bancaria","username":"Ana",)"
            R"("folder":null,"duplicate":false},{"index":1,"credentialType":"web","name":"Correo",)"
            R"("url":"https://mail","username":"ana","folder":"Personal","duplicate":true}]})");
  // An empty text and no value are different answers: a pair of quotes here, the bare word null
  // below.
  EXPECT_EQ(written([](AnswerWriter& out) { write_text(out, ""); }), R"("")");
  EXPECT_EQ(written([](AnswerWriter& out) { write_null(out); }), "null");
}

}  // namespace
}  // namespace quillora::dto
