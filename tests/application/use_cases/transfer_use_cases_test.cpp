/*
 * Runs exports and imports through the vault service, with fakes in place of the file dialogs,
 * ciphers, clocks and storage. An export checks its input, seals the package and then asks where
 * to save it. An import takes two calls: preparing picks and opens a file, previews its records
 * and leaves them pending under an identifier, and a commit or cancel then names that identifier.
 * The tests fix the order of the checks, the moments when the session must not be locked, what
 * happens when the session ends midway, and that a failed save changes nothing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "domain/transfer_package.hpp"
#include "fakes/gate.hpp"
#include "fakes/session_ends.hpp"
#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using testing::VaultServiceFixture;
using Web = CredentialTransferRecord::Web;
using BankCard = CredentialTransferRecord::BankCard;
using SecureNote = CredentialTransferRecord::SecureNote;

// Its 17 characters lie within the accepted range of 12 to 1024. The helpers seal and open with it
// by default, so a test passes another password only when the password itself is the subject.
constexpr std::string_view kExportPassword = "export password 1";

AppErrorKind error_of(const auto& result) {
  EXPECT_FALSE(result.has_value());
  return result ? AppErrorKind::SessionUnavailable : result.error().kind();
}

// Whole texts are appended, so a multi-byte character is never split and the count is the number
// of characters when the text holds one.
std::string repeat(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out.append(text);
  return out;
}

// The fixed password "imported-pass" and the favorite flag differ from what the fixture's web
// helper stores, so a test can tell whether a credential's contents came from the file or were
// there before.
CredentialTransferRecord web_record(std::string_view name, std::string_view url, std::string_view username,
                                    std::optional<std::string_view> folder = std::nullopt) {
  return {Web{SecretString(name), SecretString(url), SecretString(username), "imported-pass", "from file",
              folder ? std::optional(SecretString(*folder)) : std::nullopt, true}};
}
CredentialTransferRecord card_record() {
  return {BankCard{"Visa", "Ana Pérez", "4111111111111111", "12/29", "123", "0000", false}};
}
CredentialTransferRecord note_record(std::optional<std::string_view> folder = std::nullopt) {
  return {SecureNote{"Nota", "contenido", folder ? std::optional(SecretString(*folder)) : std::nullopt, false}};
}

const WebCredentialData& web_of(const Credential& credential) { return std::get<WebCredentialData>(credential.data); }

class TransferUseCases : public ::testing::Test {
 protected:
  void SetUp() override { f.create_unlocked(); }

  // A failed creation is reported without stopping the test, and the default identifier is
  // returned so that the result is not dereferenced while empty.
  Uuid create(const CreateCredentialInput& input) {
    auto created = f.service.create_credential(input);
    EXPECT_TRUE(created.has_value());
    return created ? created->id() : Uuid{};
  }
  Uuid web(std::string_view name, std::string_view url, std::string_view username,
           std::optional<std::string> folder_id = std::nullopt) {
    return create(WebCredentialInput{SecretString(name), SecretString(url), SecretString(username), "stored-pass", "",
                                     std::move(folder_id), false});
  }
  Uuid folder(std::string_view name) { return f.service.create_folder(name)->id; }

  // What the fake transfer cipher seals: the password's length, the password, the package text.
  SelectedImportFile file_of(const std::string& package_text, std::string_view path = "/home/ana/export.qz",
                             std::string_view password = kExportPassword) {
    // The text is sealed exactly as given, without being parsed, which lets tests wrap malformed
    // or older packages in a file that still opens with the right password.
    const SecretBytes payload(package_text.begin(), package_text.end());
    return SelectedImportFile{std::string(path), json::bytes_source(*f.transfer_cipher->seal(password, payload))};
  }
  // Goes through the real serializer with payload version 3 and a fixed export time, and does not
  // validate the records, so it can also produce files that an import must refuse.
  SelectedImportFile file_of(const std::vector<CredentialTransferRecord>& records,
                             std::string_view path = "/home/ana/export.qz") {
    const SecretBytes text = serialize_transfer_package({3, UtcInstant{1'700'000'000, 0}, records});
    return file_of(std::string(text.begin(), text.end()), path);
  }

  // The answer has to be queued before the call, because prepare_import takes its file from the
  // dialog. Each queued file serves one dialog; with none left, the dialog counts as cancelled.
  Result<ImportPreview> prepare(SelectedImportFile file, std::string_view password = kExportPassword) {
    f.file_dialogs->pick_answers.push_back(std::move(file));
    return f.service.prepare_import(password);
  }
  // Returns the identifier as text, ready for commit_import or cancel_import. If the preparation
  // failed it returns an empty string, which those calls cannot match to a pending import, so the
  // test goes on to fail visibly instead of dereferencing an empty optional.
  std::string prepared(const std::vector<CredentialTransferRecord>& records) {
    auto preview = prepare(file_of(records));
    EXPECT_TRUE(preview.has_value()) << (preview ? "" : preview.error().code());
    return preview && preview->import_session_id ? preview->import_session_id->to_string() : std::string();
  }

  // The package inside the file that the last export saved.
  CredentialTransferPackage exported_package() {
    const auto& file = f.file_dialogs->saved_files.rbegin()->second;
    auto payload = f.transfer_cipher->open(kExportPassword, file);
    auto wire = read_transfer_package(*payload);
    EXPECT_TRUE(wire.has_value());
    return std::get<CredentialTransferPackage>(*wire);
  }

  // The vault the open session holds now, read through the backup that locking seals from memory.
  Vault vault_in_memory() {
    // Needs an open session and leaves one open under the same password, but it is a new session.
    // The folder's mutex is held only inside the lambda, so it is free again before unlocking
    // begins.
    EXPECT_TRUE(f.service.lock_vault()->backup_created);
    Vault vault = [&] {
      std::lock_guard lock(f.folder->mutex);
      return testing::FakeVaultCipher::contents(f.folder->backups.back().bytes);
    }();
    EXPECT_TRUE(f.service.unlock_vault(VaultServiceFixture::kPassword));
    return vault;
  }

  // The framework builds a new fixture object for each test, so vaults, queued dialog answers,
  // armed failures and call counts do not carry over from one test to the next.
  VaultServiceFixture f;
};

TEST(TransferUseCasesLocked, EveryUseCaseNeedsAnOpenVaultAfterItsOwnChecks) {
  VaultServiceFixture f;
  const std::vector<std::string> ids{"3f2c8a9e-6b1d-4c3e-9a7f-0b1c2d3e4f50"};
  EXPECT_EQ(error_of(f.service.export_credentials(kExportPassword, kExportPassword, ids)), AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.cancel_import(ids[0])), AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.commit_import(ids[0], true, DuplicateStrategy::Skip)), AppErrorKind::VaultLocked);
  // A malformed identifier is refused before the session is looked at, so the answer is the
  // expired import and not the locked vault, although the vault is locked here too.
  EXPECT_EQ(error_of(f.service.cancel_import("not-an-id")), AppErrorKind::ImportSessionExpired);
  // The dialog and the decryption come first, the session only then.
  const std::string package = "{\"payloadVersion\":3,\"exportedAt\":\"2024-05-01T08:00:00Z\",\"credentials\":[" +
                              std::string("{\"type\":\"secureNote\",\"name\":\"N\",\"content\":\"c\"}]}");
  f.file_dialogs->pick_answers.push_back(SelectedImportFile{
      "/tmp/a.qz", json::bytes_source(*f.transfer_cipher->seal(kExportPassword, SecretBytes(package.begin(), package.end())))});
  EXPECT_EQ(error_of(f.service.prepare_import(kExportPassword)), AppErrorKind::VaultLocked);
  EXPECT_EQ(f.file_dialogs->count("pick_import_file"), 1);
  EXPECT_EQ(f.transfer_cipher->count("open"), 1);
}

// ---- Export ----------------------------------------------------------------------------------------

TEST_F(TransferUseCases, ExportChecksComeInTheirOrder) {
  const std::string master(VaultServiceFixture::kPassword);
  const std::vector<std::string> none;
  // All the entries are the same stored identifier. Since the list is still refused as too long,
  // its length is judged before repeats are dropped; otherwise it would shrink to one valid entry.
  const std::vector<std::string> too_many(10'001, web("A", "a", "a").to_string());
  const std::vector<std::string> malformed{"not-an-id"};
  const std::string eleven = "abcdefghijk";
  const std::string accented = repeat("é", 12);  // 12 characters, 24 bytes
  struct Case {
    std::string password;
    std::string confirmation;
    const std::vector<std::string>* ids;
    AppErrorKind expected;
  };
  // Rows are arranged so that several checks would fail and the earliest one must answer. The
  // order is password length, confirmation, number of identifiers, comparison with the master
  // password, then looking up each identifier. For instance, the first row has 11 characters, a
  // wrong confirmation and no identifiers, yet the answer is the weak password. The confirmation
  // is compared exactly, so a difference in case is a mismatch.
  const Case cases[] = {
      {eleven, "other", &none, AppErrorKind::WeakExportPassword},
      {repeat("a", 1025), "", &none, AppErrorKind::WeakExportPassword},
      {accented, repeat("É", 12), &none, AppErrorKind::ExportPasswordConfirmationMismatch},
      {"Export password", "export password", &none, AppErrorKind::ExportPasswordConfirmationMismatch},
      {master, master, &none, AppErrorKind::DataExportFailed},
      {master, master, &too_many, AppErrorKind::DataExportFailed},
      {master, master, &malformed, AppErrorKind::ExportPasswordMatchesMaster},
      {repeat("a", 1024), repeat("a", 1024), &malformed, AppErrorKind::CredentialNotFound},
      {accented, accented, &malformed, AppErrorKind::CredentialNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(f.service.export_credentials(c.password, c.confirmation, *c.ids)), c.expected)
        << c.password.size() << " bytes";
  }
  // A well-formed identifier whose credential has been deleted gets the same answer as a malformed
  // one.
  const std::vector<std::string> deleted{web("B", "b", "b").to_string()};
  ASSERT_TRUE(f.service.delete_credential(deleted[0]));
  EXPECT_EQ(error_of(f.service.export_credentials(kExportPassword, kExportPassword, deleted)),
            AppErrorKind::CredentialNotFound);
  // None of the refusals may reach the cipher or the dialog: the user is not asked for a target
  // when the export cannot succeed.
  EXPECT_EQ(f.file_dialogs->count("save_export_file"), 0);
  EXPECT_EQ(f.transfer_cipher->count("seal"), 0);
}

TEST_F(TransferUseCases, ExportWritesTheChosenCredentialsInVaultOrderOnce) {
  const Uuid work = folder("Trabajo");
  // This folder is deleted before the export, so the note created in it must be exported without a
  // folder name.
  const Uuid gone = folder("Viejo");
  const Uuid c = web("C", "https://c.example", "carla", work.to_string());
  const Uuid a = create(BankCardInput{"A", "Ana", "4111 1111 1111 1111", "12/29", "123", "0000", true});
  const Uuid b = create(SecureNoteInput{"B", "texto", gone.to_string(), false});
  web("not chosen", "x", "y");
  ASSERT_TRUE(f.service.delete_folder(gone.to_string()));
  // Taken after all the setup changes, so that the comparison at the end sees only what the export
  // itself might have altered.
  const Vault before = f.saved_vault();

  f.file_dialogs->save_answers.push_back("/home/ana/Documentos/copia");
  // The identifiers come in the order B, C, A, B, while the vault holds C, A, B. The package must
  // follow the vault, and the repeated B counts once, which makes three credentials.
  const std::vector<std::string> ids{b.to_string(), c.to_string(), a.to_string(), b.to_string()};
  const auto result = f.service.export_credentials(kExportPassword, kExportPassword, ids);
  ASSERT_TRUE(result.has_value()) << result.error().code();
  // The result carries only the last component of the chosen path, not the folders above it.
  EXPECT_EQ(*result, (ExportResult{false, "copia", 3}));
  // The suggested name is built from the fake clock's time, 2024-05-01 08:00:00, the same instant
  // that the package records as its export time.
  EXPECT_EQ(f.file_dialogs->suggested_names.back(), "quillora-credentials-20240501-080000.qz");

  const CredentialTransferPackage package = exported_package();
  EXPECT_EQ(package.payload_version, 3);
  EXPECT_EQ(package.exported_at, UtcInstant::now(*f.utc_clock));
  ASSERT_EQ(package.credentials.size(), 3u);
  EXPECT_EQ(package.credentials[0], (CredentialTransferRecord{Web{"C", "https://c.example", "carla", "stored-pass", "",
                                                                  SecretString("Trabajo"), false}}));
  EXPECT_EQ(package.credentials[1],
            (CredentialTransferRecord{BankCard{"A", "Ana", "4111 1111 1111 1111", "12/29", "123", "0000", true}}));
  EXPECT_EQ(package.credentials[2], (CredentialTransferRecord{SecureNote{"B", "texto", std::nullopt, false}}));
  // The export changes and saves nothing.
  EXPECT_EQ(f.saved_vault(), before);
}

TEST_F(TransferUseCases, ExportReleasesTheLockBeforeTheDialogAndAnswersItsOutcome) {
  const std::vector<std::string> ids{web("A", "a", "a").to_string()};
  // Declared outside the hook because the future of std::async waits for its task when destroyed.
  // Inside the hook, an export that held the lock would then deadlock with the listing instead of
  // letting the wait run out and the flag stay false.
  std::future<Result<std::vector<CredentialOverview>>> other;
  bool other_ran_during_dialog = false;
  f.file_dialogs->on_call("save_export_file", [&] {
    other = std::async(std::launch::async, [&] { return f.service.list_credentials(); });
    other_ran_during_dialog = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  });
  // No save answer is queued, so the dialog counts as cancelled: the result has no file name and
  // zero credentials, and it is a success rather than an error.
  const auto cancelled = f.service.export_credentials(kExportPassword, kExportPassword, ids);
  EXPECT_TRUE(other_ran_during_dialog);
  EXPECT_TRUE(other.get().has_value());
  EXPECT_EQ(*cancelled, (ExportResult{true, std::nullopt, 0}));
  // Everything before the dialog ran anyway.
  EXPECT_EQ(f.transfer_cipher->count("seal"), 1);

  // The hook is replaced so that the later exports do not start another listing.
  f.file_dialogs->on_call("save_export_file", [] {});
  // The path "/" has no last component, so the export succeeds with one credential but without a
  // file name.
  f.file_dialogs->save_answers.push_back("/");
  EXPECT_EQ(*f.service.export_credentials(kExportPassword, kExportPassword, ids),
            (ExportResult{false, std::nullopt, 1}));
  // The failures are armed from the last step of an export to the first: dialog, sealing, password
  // check. Each new one is met before those armed earlier, so they need not be cleared in between.
  f.file_dialogs->fail("save_export_file", AppErrorKind::DataExportFailed);
  EXPECT_EQ(error_of(f.service.export_credentials(kExportPassword, kExportPassword, ids)),
            AppErrorKind::DataExportFailed);
  f.transfer_cipher->fail("seal", AppErrorKind::DataExportFailed);
  EXPECT_EQ(error_of(f.service.export_credentials(kExportPassword, kExportPassword, ids)),
            AppErrorKind::DataExportFailed);
  f.cipher->fail("verify_password", AppErrorKind::CryptoFailure);
  EXPECT_EQ(error_of(f.service.export_credentials(kExportPassword, kExportPassword, ids)), AppErrorKind::CryptoFailure);
}

// A lock, the close or a master-password change while a file dialog is open, or while it is on its
// way to the screen (after the use case's last look at the session): the dialog goes, the use case
// answers VaultLocked at once, and no file is written or read.
TEST(TransferUseCasesEnded, AnEndOfTheSessionClosesAFileDialogAndNothingIsWrittenOrRead) {
  const std::string package = "{\"payloadVersion\":3,\"exportedAt\":\"2024-05-01T08:00:00Z\",\"credentials\":[" +
                              std::string("{\"type\":\"secureNote\",\"name\":\"N\",\"content\":\"c\"}]}");
  // Pairs each use case with the dialog operation it opens, so that both run through the same
  // steps for every way a session can end and for both timings.
  const struct {
    const char* what;
    const char* dialog;  // the port's operation
    std::function<AppErrorKind(VaultService&, const std::vector<std::string>& ids)> run;
  } dialogs[] = {
      {"export", "save_export_file",
       [](VaultService& s, const std::vector<std::string>& ids) {
         return error_of(s.export_credentials(kExportPassword, kExportPassword, ids));
       }},
      {"import", "pick_import_file",
       [](VaultService& s, const std::vector<std::string>&) { return error_of(s.prepare_import(kExportPassword)); }},
  };
  for (const auto& d : dialogs) {
    for (const auto& e : testing::session_ends()) {
      for (const bool on_its_way : {false, true}) {
        SCOPED_TRACE(std::string(d.what) + ", " + e.what + (on_its_way ? ", the dialog on its way" : ", the dialog open"));
        VaultServiceFixture g;
        g.create_unlocked();
        ASSERT_TRUE(g.service.create_credential(WebCredentialInput{SecretString("A"), SecretString("a"), SecretString("a"),
                                                                   "stored-pass", "", std::nullopt, false}));
        // The person would choose a file: the export's target, the import's file.
        g.file_dialogs->save_answers.push_back("/home/ana/export.qz");
        g.file_dialogs->pick_answers.push_back(SelectedImportFile{
            "/tmp/a.qz", json::bytes_source(*g.transfer_cipher->seal(kExportPassword, SecretBytes(package.begin(), package.end())))});
        g.transfer_cipher->clear_calls();
        // Although answers are queued above, the dialogs now stay open, so the use case can only
        // return if the end of the session closes them.
        g.file_dialogs->open_dialogs.leave_unanswered();
        // The hook ends the session from within the use case's own call to the dialog, which
        // places the end after its last check of the session and before the dialog is shown.
        if (on_its_way) g.file_dialogs->on_call(d.dialog, [&] { e.end(g.service); });
        // Read beforehand, since listing needs the session that is about to end.
        const std::vector<std::string> ids{g.service.list_credentials()->front().id().to_string()};
        auto waiting = std::async(std::launch::async, [&] { return d.run(g.service, ids); });
        // Lives outside the branch because the future's destructor waits for its task. If ending
        // the session were stuck behind the dialog, leaving the branch would block before the
        // dialog could be closed below.
        std::future<void> ending;
        if (!on_its_way) {
          // The end must arrive while the dialog is really open, so the test waits for it to
          // appear before starting the other thread.
          ASSERT_TRUE(g.file_dialogs->open_dialogs.wait_for_waiting());
          ending = std::async(std::launch::async, [&] { e.end(g.service); });
          EXPECT_EQ(ending.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the end waited for the dialog";
        }
        const bool answered = waiting.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
        // A failed assertion leaves the test, and the destructor of the waiting future would then
        // block on the open dialog. Closing the dialogs first turns a hang into a reported
        // failure.
        if (!answered) g.file_dialogs->close_open_dialogs();  // so the test ends
        ASSERT_TRUE(answered) << "the dialog outlived the session";
        EXPECT_EQ(waiting.get(), AppErrorKind::VaultLocked);
        EXPECT_TRUE(g.file_dialogs->saved_files.empty()) << "no file was written";
        EXPECT_EQ(g.transfer_cipher->count("open"), 0) << "the chosen file was not opened with the password";
      }
    }
  }
}

// An end of the session that comes while an import's file is opened (its key, from the file's own
// parameters, may take seconds): the call is told at once, so that its page hears VaultLocked then,
// and once the key is derived its records are dropped, also when a vault is open again by then (with
// the same password, or with the one a change just set).
TEST(TransferUseCasesEnded, AnImportOvertakenWhileItsFileIsOpenedIsToldAtOnceAndKeepsNothing) {
  const std::string package = "{\"payloadVersion\":3,\"exportedAt\":\"2024-05-01T08:00:00Z\",\"credentials\":[" +
                              std::string("{\"type\":\"secureNote\",\"name\":\"N\",\"content\":\"c\"}]}");
  for (const auto& e : testing::session_ends()) {
    SCOPED_TRACE(e.what);
    VaultServiceFixture g;
    g.create_unlocked();
    g.file_dialogs->pick_answers.push_back(SelectedImportFile{
        "/tmp/a.qz", json::bytes_source(*g.transfer_cipher->seal(kExportPassword, SecretBytes(package.begin(), package.end())))});
    // Holds the import inside the cipher's opening step until the test lets it go, in place of a
    // slow key derivation.
    testing::Gate deriving(*g.transfer_cipher, "open");
    std::promise<void> told;
    auto answer = std::async(std::launch::async, [&] {
      // The scope ties the call to the count of session ends begun so far and hands over a
      // callback for the next one. The callback fulfils a promise, which can be done only once, so
      // a second notification would throw.
      VaultService::CallScope call(g.service, g.service.session_ends_begun(), [&] { told.set_value(); });
      return g.service.prepare_import(kExportPassword);
    });
    ASSERT_TRUE(deriving.reached());
    e.end(g.service);
    // The gate is still closed here, so the notification can only come from the end of the session
    // and not from the import finishing.
    EXPECT_EQ(told.get_future().wait_for(std::chrono::seconds(1)), std::future_status::ready)
        << "the call was left to wait for the key";
    // Unlocking before the gate opens means the import resumes with a vault open again. Finding an
    // open vault is therefore not enough: the import has to notice that it is not the session it
    // began in.
    ASSERT_TRUE(g.service.unlock_vault(e.password_after));
    deriving.open();
    EXPECT_EQ(error_of(answer.get()), AppErrorKind::VaultLocked) << "the records went to the vault opened after the end";
  }
}

// ---- Preparing an import ---------------------------------------------------------------------------

TEST_F(TransferUseCases, ImportPasswordLengthIsCheckedBeforeTheDialog) {
  // One character below and one above the accepted range; neither may bring up the dialog.
  for (const std::string& password : {repeat("a", 11), repeat("a", 1025)}) {
    EXPECT_EQ(error_of(f.service.prepare_import(password)), AppErrorKind::InvalidImportFile);
  }
  EXPECT_EQ(f.file_dialogs->count("pick_import_file"), 0);
  // Both ends of the range are accepted. The second password takes 2048 bytes, since ñ takes two
  // in UTF-8, so the limit of 1024 counts characters.
  for (const std::string& password : {repeat("a", 12), repeat("ñ", 1024)}) {
    const auto preview = f.service.prepare_import(password);  // no file scripted: the user cancels
    ASSERT_TRUE(preview.has_value());
    EXPECT_TRUE(preview->cancelled);
    EXPECT_FALSE(preview->import_session_id.has_value());
    EXPECT_FALSE(preview->file_name.has_value());
    EXPECT_EQ(preview->total_credentials, 0u);
    EXPECT_TRUE(preview->credentials.empty());
  }
  // Only the two accepted passwords reached the dialog; the two refused ones added nothing to the
  // count.
  EXPECT_EQ(f.file_dialogs->count("pick_import_file"), 2);
  f.file_dialogs->fail("pick_import_file", AppErrorKind::InvalidImportExtension);
  EXPECT_EQ(error_of(f.service.prepare_import(kExportPassword)), AppErrorKind::InvalidImportExtension);
}

TEST_F(TransferUseCases, PrepareRefusesEveryFaultOfTheFileAlike) {
  // Prepared before the faulty files, so that the end of the test can show that a refused file
  // does not displace an import already pending.
  const std::string pending = prepared({note_record()});
  const auto package = [](std::string_view version, const std::string& records) {
    return "{\"payloadVersion\":" + std::string(version) +
           ",\"exportedAt\":\"2024-05-01T08:00:00Z\",\"credentials\":[" + records + "]}";
  };
  const std::string web_text =
      "{\"type\":\"web\",\"name\":\"W\",\"url\":\"u\",\"username\":\"n\",\"password\":\"p\",\"description\":\"\"}";
  // The older record shape: it has no "type" member.
  const std::string legacy_text =
      "{\"name\":\"W\",\"url\":\"u\",\"username\":\"n\",\"password\":\"p\",\"description\":\"\"}";
  std::string many;
  for (int i = 0; i < 10'001; ++i) many += (i ? "," : "") + web_text;
  // The name has 81 characters without its outer spaces. Spaces are not what makes it too long, as
  // an 80-character name with the same padding is accepted when committing.
  const std::string folder81 = " " + repeat("x", 81) + " ";
  // Every row gets the same error kind, so a wrong password cannot be told from damaged or invalid
  // contents. The version and the record shape have to agree: records without a type are refused
  // under 3 and typed ones under 2. One invalid record is enough to refuse the whole file.
  const std::pair<const char*, SelectedImportFile> cases[] = {
      {"another password", file_of(package("3", web_text), "/a.qz", "another password")},
      {"not a package", file_of("[]")},
      {"no records", file_of(package("3", ""))},
      {"10,001 records", file_of(package("3", many))},
      {"an older package marked 3", file_of(package("3", legacy_text))},
      {"a current package marked 2", file_of(package("2", web_text))},
      {"a web record with an empty password",
       file_of(package("3",
                       "{\"type\":\"web\",\"name\":\"W\",\"url\":\"u\",\"username\":\"n\",\"password\":\"\","
                       "\"description\":\"\"}"))},
      {"a card whose code has five digits",
       file_of({{BankCard{"V", "Ana", "4111111111111111", "12/29", "12345", "1", false}}})},
      {"an empty note", file_of({{SecureNote{"N", "", std::nullopt, false}}})},
      {"a folder name of 81 characters", file_of({note_record(folder81)})},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(error_of(prepare(file)), AppErrorKind::InvalidImportFile) << name;
  }
  // The pending import survived every refusal.
  EXPECT_TRUE(f.service.cancel_import(pending).has_value());
}

TEST_F(TransferUseCases, PreviewShowsEachRecordAndFlagsWebDuplicatesOfTheVault) {
  // Differs from the first record in letter case and outer spaces only, so the two share a
  // duplicate key.
  web("Stored", "https://Mail.example", "Ana");
  const auto preview = prepare(file_of(
      {web_record("Mail", "  https://mail.EXAMPLE ", "ANA\t", "Trabajo"), card_record(), note_record(" Personal "),
       web_record("Other", "https://other.example", "ana"), web_record("Other again", "https://other.example", "ana")},
      "/home/ana/descargas/export.qz"));
  ASSERT_TRUE(preview.has_value()) << preview.error().code();
  EXPECT_FALSE(preview->cancelled);
  ASSERT_TRUE(preview->import_session_id.has_value());
  EXPECT_EQ(preview->file_name, "export.qz");
  EXPECT_EQ(preview->total_credentials, 5u);
  EXPECT_EQ(preview->duplicate_credentials, 1u);  // records are not compared with one another
  // Texts appear as they stand in the file, spaces and tab included, because trimming happens when
  // the credential is built. A card shows a fixed label in place of the url and its holder as the
  // username; a note shows its own label and an empty username. Card number and note content do
  // not appear.
  const std::vector<ImportPreviewItem> expected{
      {0, CredentialKind::Web, "Mail", "  https://mail.EXAMPLE ", "ANA\t", SecretString("Trabajo"), true},
      {1, CredentialKind::BankCard, "Visa", "Tarjeta bancaria", "Ana Pérez", std::nullopt, false},
      {2, CredentialKind::SecureNote, "Nota", "Nota segura", "", SecretString(" Personal "), false},
      {3, CredentialKind::Web, "Other", "https://other.example", "ana", std::nullopt, false},
      {4, CredentialKind::Web, "Other again", "https://other.example", "ana", std::nullopt, false},
  };
  EXPECT_EQ(preview->credentials, expected);
}

TEST_F(TransferUseCases, OlderPackagesImportAsWebCredentials) {
  const std::string legacy =
      "{\"payloadVersion\":2,\"exportedAt\":\"2023-01-01T00:00:00Z\",\"credentials\":["
      "{\"name\":\"Old\",\"url\":\"https://old.example\",\"username\":\"u\",\"password\":\"p\",\"description\":\"d\","
      "\"folder\":\"Archivo\",\"favorite\":true}]}";
  const auto preview = prepare(file_of(legacy));
  ASSERT_TRUE(preview.has_value()) << preview.error().code();
  EXPECT_EQ(preview->credentials.at(0).credential_type, CredentialKind::Web);
  const auto counts = f.service.commit_import(preview->import_session_id->to_string(), true, DuplicateStrategy::Skip);
  // The four counts are credentials added, overwritten and skipped, then folders created. Here one
  // record is added and its folder "Archivo" is new.
  EXPECT_EQ(*counts, (ImportResult{1, 0, 0, 1}));
  const Vault vault = f.saved_vault();
  const Credential& stored = vault.credentials.back();
  EXPECT_EQ(stored.name.view(), "Old");
  EXPECT_TRUE(stored.favorite);
  EXPECT_EQ(web_of(stored).password.view(), "p");
}

TEST_F(TransferUseCases, PrepareRunsWithoutTheSessionLockUntilItStores) {
  std::future<Result<std::vector<CredentialOverview>>> during_dialog, during_decryption;
  bool dialog_free = false, decryption_free = false;
  // Starts a listing on another thread from inside the hook and notes whether it finished within
  // ten seconds. The futures belong to the test, not the helper, so a blocked listing is not
  // waited for while the import still holds the lock.
  const auto run_other = [&](auto& future, bool& free) {
    future = std::async(std::launch::async, [&] { return f.service.list_credentials(); });
    free = future.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  };
  f.file_dialogs->on_call("pick_import_file", [&] { run_other(during_dialog, dialog_free); });
  f.transfer_cipher->on_call("open", [&] { run_other(during_decryption, decryption_free); });
  EXPECT_FALSE(prepared({note_record()}).empty());
  EXPECT_TRUE(dialog_free);
  EXPECT_TRUE(decryption_free);
  during_dialog.get();
  during_decryption.get();
}

// ---- Pending import ------------------------------------------------------------------------------

TEST_F(TransferUseCases, PendingImportAnswersOnlyToItsIdentifierUntilItsDeadline) {
  // Only one import is pending at a time, so preparing the second makes the first identifier
  // useless even though it was never committed or cancelled.
  const std::string first = prepared({note_record()});
  const std::string second = prepared({note_record()});
  // The second preparation replaced the first.
  EXPECT_EQ(error_of(f.service.commit_import(first, false, DuplicateStrategy::Skip)),
            AppErrorKind::ImportSessionExpired);
  EXPECT_EQ(error_of(f.service.cancel_import("not-an-id")), AppErrorKind::ImportSessionExpired);
  EXPECT_EQ(error_of(f.service.commit_import("", false, DuplicateStrategy::Skip)), AppErrorKind::ImportSessionExpired);
  // A cancelled dialog leaves it in place.
  EXPECT_TRUE(f.service.prepare_import(kExportPassword)->cancelled);
  // One second before the deadline the commit still works. It also uses up the import, so
  // cancelling it afterwards finds nothing.
  f.monotonic_clock->advance(std::chrono::seconds(599));
  EXPECT_EQ(*f.service.commit_import(second, false, DuplicateStrategy::Skip), (ImportResult{1, 0, 0, 0}));
  EXPECT_EQ(error_of(f.service.cancel_import(second)), AppErrorKind::ImportSessionExpired);

  const std::string third = prepared({note_record()});
  // The 600 seconds count from this import's own preparation, and at exactly 600 it has already
  // expired, for cancelling as well as committing.
  f.monotonic_clock->advance(std::chrono::seconds(600));
  EXPECT_EQ(error_of(f.service.commit_import(third, false, DuplicateStrategy::Skip)),
            AppErrorKind::ImportSessionExpired);
  EXPECT_EQ(error_of(f.service.cancel_import(third)), AppErrorKind::ImportSessionExpired);

  const std::string fourth = prepared({note_record()});
  EXPECT_TRUE(f.service.cancel_import(fourth).has_value());
  EXPECT_EQ(error_of(f.service.commit_import(fourth, false, DuplicateStrategy::Skip)),
            AppErrorKind::ImportSessionExpired);
  // Of the four imports only the second was committed, so a single note is stored.
  EXPECT_EQ(f.saved_vault().credentials.size(), 1u);
}

TEST_F(TransferUseCases, CommitWithAnotherIdentifierLeavesThePendingImport) {
  const std::string id = prepared({note_record()});
  // A well-formed identifier that belongs to no pending import is refused by both calls without
  // consuming the import that is pending.
  EXPECT_EQ(error_of(f.service.commit_import("3f2c8a9e-6b1d-4c3e-9a7f-0b1c2d3e4f50", true, DuplicateStrategy::Skip)),
            AppErrorKind::ImportSessionExpired);
  EXPECT_EQ(error_of(f.service.cancel_import("3f2c8a9e-6b1d-4c3e-9a7f-0b1c2d3e4f50")),
            AppErrorKind::ImportSessionExpired);
  EXPECT_TRUE(f.service.commit_import(id, true, DuplicateStrategy::Skip).has_value());
}

// ---- Committing ------------------------------------------------------------------------------------

TEST_F(TransferUseCases, ExportThenImportIntoTheSameVaultFlagsOnlyTheWebRows) {
  const Uuid work = folder("Trabajo");
  // One list of all three kinds, with two web credentials. Importing them back can flag only those
  // two, since a card or a note has no duplicate key.
  const std::vector<std::string> ids{
      web("Mail", "https://mail.example", "ana", work.to_string()).to_string(),
      create(BankCardInput{"Visa", "Ana", "4111 1111 1111 1111", "12/29", "123", "0000", false}).to_string(),
      create(SecureNoteInput{"Nota", "texto", work.to_string(), true}).to_string(),
      web("Bank", "https://bank.example", "ana").to_string(),
  };
  f.file_dialogs->save_answers.push_back("/home/ana/export.qz");
  ASSERT_TRUE(f.service.export_credentials(kExportPassword, kExportPassword, ids));
  const auto saved_file = f.file_dialogs->saved_files.at("/home/ana/export.qz");

  const auto preview = prepare(SelectedImportFile{"/home/ana/export.qz", json::bytes_source(saved_file)});
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->total_credentials, 4u);
  EXPECT_EQ(preview->duplicate_credentials, 2u);
  for (const ImportPreviewItem& row : preview->credentials)
    EXPECT_EQ(row.duplicate, row.credential_type == CredentialKind::Web);

  const auto counts = f.service.commit_import(preview->import_session_id->to_string(), true, DuplicateStrategy::Skip);
  // Skipping leaves out the two web records and adds the card and the note a second time, so four
  // credentials become six. The folder "Trabajo" is found by name and not created again.
  EXPECT_EQ(*counts, (ImportResult{2, 0, 2, 0}));
  const Vault vault = f.saved_vault();
  ASSERT_EQ(vault.credentials.size(), 6u);
  EXPECT_EQ(vault.folders.size(), 1u);
  // Imported credentials go after the four stored ones: the card at index 4 and the note at index
  // 5, in the folder that already existed.
  EXPECT_EQ(std::get<SecureNoteData>(vault.credentials[5].data).folder_id, work);
}

TEST_F(TransferUseCases, OverwriteKeepsIdentityCreationAndPlaceAndEmptiesTheHistory) {
  // The credential to be overwritten stands between two others, so a replacement that was appended
  // or moved would show up in the positions checked below.
  const Uuid first = web("First", "x", "x");
  const Uuid target = web("Mail", "https://mail.example", "ana");
  web("Last", "y", "y");
  // Changing the password puts the old one into the history. Without that entry, the later check
  // for an empty history would prove nothing.
  ASSERT_TRUE(f.service.update_credential(WebCredentialUpdate{
      target.to_string(), "Mail", "https://mail.example", "ana", SecretString("newer"), "", {}, false}));
  const Credential before = f.saved_vault().credentials[1];
  ASSERT_EQ(web_of(before).password_history.size(), 1u);
  // Moves the time on so that the kept creation time and the new update time cannot be equal by
  // chance.
  f.utc_clock->advance(std::chrono::hours(1));

  const std::string id = prepared({web_record("Correo", " HTTPS://MAIL.example", "Ana ", "Nueva")});
  EXPECT_EQ(*f.service.commit_import(id, true, DuplicateStrategy::Overwrite), (ImportResult{0, 1, 0, 1}));
  const Vault vault = f.saved_vault();
  ASSERT_EQ(vault.credentials.size(), 3u);
  EXPECT_EQ(vault.credentials[0].id, first);
  const Credential& replaced = vault.credentials[1];
  EXPECT_EQ(replaced.id, target);
  EXPECT_EQ(replaced.created_at, before.created_at);
  EXPECT_EQ(replaced.updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(vault.updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(replaced.name.view(), "Correo");
  EXPECT_TRUE(replaced.favorite);
  EXPECT_EQ(web_of(replaced).url.view(), "HTTPS://MAIL.example");  // trimmed, as any stored url
  EXPECT_EQ(web_of(replaced).password.view(), "imported-pass");
  EXPECT_TRUE(web_of(replaced).password_history.empty());
  EXPECT_EQ(web_of(replaced).folder_id, vault.folders.at(0).id);
}

TEST_F(TransferUseCases, DuplicatesCountTheRecordsAddedBeforeThem) {
  // After trimming and lower-casing, both records have the same key. Neither is in the vault yet,
  // so the second is a duplicate only of the first, once that has been added in the same commit.
  const std::vector<CredentialTransferRecord> records{web_record("One", "https://same.example", "ana"),
                                                      web_record("Two", "https://SAME.example ", " ana")};
  const std::string skip = prepared(records);
  EXPECT_EQ(*f.service.commit_import(skip, true, DuplicateStrategy::Skip), (ImportResult{1, 0, 1, 0}));
  EXPECT_EQ(f.saved_vault().credentials.back().name.view(), "One");
  // Empties the vault again so that the second run also begins without a stored duplicate.
  ASSERT_TRUE(f.service.delete_credential(f.saved_vault().credentials.back().id.to_string()));

  const std::string overwrite = prepared(records);
  // "One" is added and then replaced by "Two", which counts as one added and one overwritten
  // although a single credential remains.
  EXPECT_EQ(*f.service.commit_import(overwrite, true, DuplicateStrategy::Overwrite), (ImportResult{1, 1, 0, 0}));
  ASSERT_EQ(f.saved_vault().credentials.size(), 1u);
  EXPECT_EQ(f.saved_vault().credentials.back().name.view(), "Two");

  // Without detection every record is added, whatever the strategy.
  const std::string all = prepared(records);
  EXPECT_EQ(*f.service.commit_import(all, false, DuplicateStrategy::Overwrite), (ImportResult{2, 0, 0, 0}));
  // The credential left by the overwriting run stays, and both records are added beside it.
  EXPECT_EQ(f.saved_vault().credentials.size(), 3u);
}

TEST_F(TransferUseCases, FoldersAreFoundByNameOrCreatedOnceEvenForSkippedRecords) {
  const Uuid work = folder("Trabajo");
  const Uuid accents = folder("Ñandú");
  web("Mail", "https://mail.example", "ana");
  const std::string name80 = repeat("x", 80);
  const std::string id = prepared({
      web_record("Mail", "https://mail.example", "ana", "Nuevo"),  // skipped, yet its folder is made
      note_record(" TRABAJO "),
      note_record("ñandú"),  // only A-Z fold: another folder
      note_record("nuevo"),
      note_record("   "),
      note_record(" " + name80 + " "),
  });
  // The five notes are added and the web record is skipped. Three folders are new: "Nuevo",
  // "ñandú" and the 80-character name. With the two existing folders, that makes five.
  EXPECT_EQ(*f.service.commit_import(id, true, DuplicateStrategy::Skip), (ImportResult{5, 0, 1, 3}));
  const Vault vault = f.saved_vault();
  ASSERT_EQ(vault.folders.size(), 5u);
  EXPECT_EQ(vault.folders[2].name.view(), "Nuevo");
  EXPECT_EQ(vault.folders[3].name.view(), "ñandú");
  EXPECT_EQ(vault.folders[4].name, name80);
  // Index 0 is the web credential stored beforehand, so the imported notes begin at 1.
  const auto folder_of_note = [&](std::size_t i) {
    return std::get<SecureNoteData>(vault.credentials[i].data).folder_id;
  };
  EXPECT_EQ(folder_of_note(1), work);
  EXPECT_EQ(folder_of_note(2), vault.folders[3].id);
  EXPECT_NE(folder_of_note(2), accents);
  // "nuevo" finds the folder that the skipped record created earlier in the same commit, so
  // folders are matched against new ones too.
  EXPECT_EQ(folder_of_note(3), vault.folders[2].id);
  // A folder name that is blank after trimming means no folder, and none is created for it.
  EXPECT_EQ(folder_of_note(4), std::nullopt);
  EXPECT_EQ(folder_of_note(5), vault.folders[4].id);
}

TEST_F(TransferUseCases, AFailedSaveLeavesTheVaultExactlyAsItWasAndTheImportPending) {
  folder("Trabajo");
  const Uuid stored = web("Mail", "https://mail.example", "ana");
  // Leaves a password in the history, so the comparison after the failed save can show that an
  // overwrite which did not last has not emptied it.
  ASSERT_TRUE(f.service.update_credential(WebCredentialUpdate{
      stored.to_string(), "Mail", "https://mail.example", "ana", SecretString("newer"), "", {}, false}));
  const Vault before = f.saved_vault();
  // Overwrites a stored credential, appends one with a new folder, overwrites that one in turn, and
  // appends a card.
  const std::vector<CredentialTransferRecord> records{web_record("Mail 2", "https://mail.example", "ana", "Trabajo"),
                                                      web_record("New", "https://new.example", "b", "Nuevo"),
                                                      web_record("New 2", "https://new.example", "B"), card_record()};
  // Without this step, times changed by the failed commit would equal the old ones and go
  // unnoticed.
  f.utc_clock->advance(std::chrono::minutes(5));

  const std::string dropped = prepared(records);
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.commit_import(dropped, true, DuplicateStrategy::Overwrite)),
            AppErrorKind::StorageFailure);
  f.repository->clear_failure("save");
  EXPECT_TRUE(f.service.cancel_import(dropped).has_value());  // it was still pending
  // The session's own copy is compared, since the saved file would look unchanged after a failed
  // save whatever had happened in memory.
  EXPECT_EQ(vault_in_memory(), before);                       // ids, positions, history, folders and times

  const std::string retried = prepared(records);
  // A failure while sealing the vault must also keep the import pending, as the same identifier is
  // used again once the failure is cleared.
  f.cipher->fail("seal", AppErrorKind::CryptoFailure);
  EXPECT_EQ(error_of(f.service.commit_import(retried, true, DuplicateStrategy::Overwrite)),
            AppErrorKind::CryptoFailure);
  f.cipher->clear_failure("seal");
  // "New" and the card are added; "Mail 2" overwrites the stored credential and "New 2" overwrites
  // "New". Only "Nuevo" is a new folder, as "Trabajo" already exists.
  EXPECT_EQ(*f.service.commit_import(retried, true, DuplicateStrategy::Overwrite), (ImportResult{2, 2, 0, 1}));
  const Vault after = f.saved_vault();
  ASSERT_EQ(after.credentials.size(), 3u);
  EXPECT_EQ(after.credentials[0].id, stored);
  EXPECT_EQ(after.credentials[0].name.view(), "Mail 2");
  EXPECT_EQ(after.credentials[1].name.view(), "New 2");
  EXPECT_EQ(after.credentials[2].kind(), CredentialKind::BankCard);
  // "Nuevo" stays although "New 2", which replaced the only credential in it, names no folder.
  EXPECT_EQ(after.folders.size(), 2u);
}

}  // namespace
}  // namespace quillora
