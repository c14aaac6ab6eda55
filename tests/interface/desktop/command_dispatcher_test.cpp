// The dispatcher and the command road, headless: names, the refusals in plain text, one job per call,
// the ErrorObject of a failure, a job that dies, the jobs that wait on the person or derive a key and
// those a lock refuses, and the two window commands on the main thread.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "interface/desktop/command_road.hpp"
#include "fakes/gate.hpp"
#include "fakes/session_ends.hpp"
#include "interface/desktop/dispatcher_harness.hpp"

namespace quillora {
namespace {

using testing::CallAnswer;
using testing::DispatcherHarness;

// The status answer before any vault has been created, which is how a new harness starts.
constexpr std::string_view kNotInitialized = R"({"state":"notInitialized"})";

TEST(CommandDispatcher, KnowsExactlyTheContractsFiftySevenNames) {
  const std::set<std::string_view> expected = {
      "get_vault_status", "create_vault", "unlock_vault", "get_windows_hello_status",
      "unlock_vault_with_windows_hello", "lock_vault", "change_master_password", "get_vault_settings",
      "set_allow_credential_sharing", "set_clipboard_ttl", "set_windows_hello_enabled", "begin_share_session",
      "probe_onedrive_sync", "set_onedrive_sync", "recover_onedrive_vault", "reload_synced_vault", "get_app_settings",
      "set_app_language", "set_app_theme", "list_credentials", "reveal_password", "copy_credential_username",
      "copy_credential_password", "copy_credential_share_text", "reveal_secure_note", "copy_secure_note",
      "copy_bank_card_number", "copy_bank_cardholder", "copy_bank_expiration", "reveal_bank_secret",
      "copy_bank_secret", "list_spotlight_items", "copy_spotlight_secret", "create_credential", "update_credential",
      "set_credential_favorite", "clone_credential", "delete_credential", "list_password_history",
      "reveal_password_history", "copy_password_history", "restore_password_history", "run_security_audit",
      "export_credentials", "prepare_import", "cancel_import", "commit_import", "generate_password",
      "copy_generated_password", "list_folders", "create_folder", "rename_folder", "delete_folder",
      "get_user_profile", "update_user_profile", "hide_spotlight_window", "set_window_content_protection"};
  // The set comparison would hide a name listed twice, so the size is checked as well.
  const auto names = CommandDispatcher::command_names();
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
  EXPECT_EQ(names.size(), 57u);

  // Called without real input, and before any vault exists, many of these fail. What matters is
  // that no known name is passed over or left without an answer.
  DispatcherHarness harness;
  for (std::string_view name : names) {
    const CallAnswer answer = harness.call(name);
    EXPECT_TRUE(answer.handled) << name;
    EXPECT_TRUE(answer.answered) << name;
  }
  // Names match exactly: a capital letter, a trailing space or newline, a shortened name and the
  // empty name are all left unhandled.
  for (std::string_view name : {"Unlock_vault", "unlock_vault ", "lock", "", "get_vault_status\n"}) {
    EXPECT_FALSE(harness.call(name).handled) << name;
  }
}

TEST(CommandDispatcher, ACommandWithoutInputIgnoresItsArguments) {
  DispatcherHarness harness;
  // Even a `request` of the wrong type does not matter, since this command never decodes one.
  for (std::string_view arguments : {"{}", R"({"request":5})", R"({"request":{"x":1},"other":true})"}) {
    const CallAnswer answer = harness.call("get_vault_status", arguments);
    EXPECT_TRUE(answer.ok) << arguments;
    EXPECT_EQ(answer.json, kNotInitialized) << arguments;
  }
}

TEST(CommandDispatcher, AnUndecodableRequestIsRefusedInPlainTextAndRunsNoJob) {
  DispatcherHarness harness;
  // Two stages can refuse. First the `request` key is looked up, and an object without it or an
  // array gives "missing required key". Then its value is decoded, where a missing field, a wrong
  // field type and a wrong overall shape each have their own text. The answers are plain JSON
  // strings, not objects with a code.
  const struct {
    const char* arguments;
    const char* refusal;
  } cases[] = {
      {"{}", R"("invalid args `request` for command `unlock_vault`: command unlock_vault missing required key request")"},
      {R"({"other":{"masterPassword":"x"}})",
       R"("invalid args `request` for command `unlock_vault`: command unlock_vault missing required key request")"},
      {"[]", R"("invalid args `request` for command `unlock_vault`: command unlock_vault missing required key request")"},
      {R"({"request":{}})", R"("invalid args `request` for command `unlock_vault`: missing field `masterPassword`")"},
      {R"({"request":{"masterPassword":5}})",
       R"("invalid args `request` for command `unlock_vault`: invalid type: integer `5`, expected a string")"},
      {R"({"request":"correct horse"})",
       R"("invalid args `request` for command `unlock_vault`: invalid type: string \"correct horse\", expected struct UnlockVaultRequest")"},
  };
  for (const auto& c : cases) {
    const CallAnswer answer = harness.call("unlock_vault", c.arguments);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.refusal) << c.arguments;
  }
  EXPECT_EQ(harness.app.jobs_spawned, 0u);
  EXPECT_TRUE(harness.vault.repository->calls().empty());
}

TEST(CommandDispatcher, OneJobPerCallAndTheSessionRoad) {
  DispatcherHarness harness;
  const CallAnswer created = harness.call("create_vault", R"({"request":{"masterPassword":"correct horse battery"}})");
  ASSERT_TRUE(created.ok) << created.json;
  EXPECT_EQ(harness.app.jobs_deriving_key, 1u);
  // The id and the time are made during the call, so the expected JSON is built from the service's
  // own session instead of fixed text.
  const SessionInfo session = *harness.vault.service.get_vault_status()->session;
  const std::string session_json = R"({"vaultId":")" + session.vault_id.to_string() + R"(","unlockedAt":")" +
                                   session.unlocked_at.to_answer_text() + R"("})";
  EXPECT_EQ(created.json, R"({"session":)" + session_json + R"(,"restoredFrom":null})");
  EXPECT_EQ(harness.call("get_vault_status").json, R"({"state":"unlocked","session":)" + session_json + "}");

  EXPECT_EQ(harness.call("lock_vault").json, R"({"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null})");
  EXPECT_EQ(harness.call("get_vault_status").json, R"({"state":"locked"})");
  // A second lock finds nothing open: it still succeeds, but no backup is made this time.
  EXPECT_EQ(harness.call("lock_vault").json, R"({"backupCreated":false,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null})");

  // A request may also be an array, with fields taken by position. The refusal is about the
  // password and not the arguments, so the array was decoded.
  const CallAnswer wrong = harness.call("unlock_vault", R"({"request":["a wrong password!"]})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.json, R"({"code":"INVALID_MASTER_PASSWORD","message":")" +
                            AppError(AppErrorKind::InvalidMasterPassword).message() + R"("})");
  ASSERT_TRUE(harness.call("unlock_vault", R"({"request":{"masterPassword":"correct horse battery"}})").ok);

  const CallAnswer changed = harness.call(
      "change_master_password",
      R"({"request":{"currentMasterPassword":"correct horse battery","newMasterPassword":"another long password","newMasterPasswordConfirmation":"another long password"}})");
  EXPECT_TRUE(changed.ok) << changed.json;
  // A command with no result answers JSON null. The change has also closed the session, as the
  // next status shows.
  EXPECT_EQ(changed.json, "null");
  EXPECT_EQ(harness.call("get_vault_status").json, R"({"state":"locked"})");
  // Nine calls, nine jobs: three status reads in the pool, four that derive a key (the creation,
  // two unlocks and the change) and two urgent locks.
  EXPECT_EQ(harness.app.jobs_spawned + harness.app.jobs_deriving_key + harness.app.jobs_urgent, 9u);
}

TEST(CommandDispatcher, JobsThatWaitOnThePersonDeriveAKeyOrLockAreGivenApartFromThePool) {
  // One value for each of the app's four job counters. Slow jobs are kept out of the pool so that
  // a dialog left open or a key derivation cannot hold up ordinary calls.
  enum class Lane { Pool, Person, Deriving, Urgent };
  // No credential has this id. The lane is chosen before the card is looked up, so the job may
  // fail without affecting the test.
  const std::string card = R"("00000000-0000-4000-8000-000000000000")";
  const std::string change =
      R"({"request":{"currentMasterPassword":"x","newMasterPassword":"a long new password","newMasterPasswordConfirmation":"a long new password"}})";
  // The lane can depend on more than the name. Turning quick unlock on prompts and turning it off
  // does not. A card's secret goes to Deriving when a master password is sent, to Person when
  // quick unlock will prompt, and to Pool when it can only be refused.
  const struct {
    const char* command;
    std::string arguments;
    bool quick_unlock_on;
    Lane lane;
  } cases[] = {
      {"export_credentials",
       R"({"request":{"exportPassword":"an export password","exportPasswordConfirmation":"an export password","credentialIds":[]}})",
       false, Lane::Person},  // the save dialog
      {"prepare_import", R"({"request":{"exportPassword":"an export password"}})", false, Lane::Person},  // the open dialog
      {"unlock_vault_with_windows_hello", "{}", false, Lane::Person},  // the consent prompt
      {"set_windows_hello_enabled", R"({"request":{"enabled":true}})", false, Lane::Person},
      {"set_windows_hello_enabled", R"({"request":{"enabled":false}})", true, Lane::Pool},
      // A first request for a card's secret prompts only with quick unlock on; else it is refused at once.
      {"reveal_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"cvv"}})", true, Lane::Person},
      {"copy_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"pin"}})", true, Lane::Person},
      {"reveal_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"cvv"}})", false, Lane::Pool},
      {"copy_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"pin"}})", false, Lane::Pool},
      {"copy_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"pin","masterPassword":"x"}})", true,
       Lane::Deriving},
      {"reveal_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"cvv","masterPassword":"x"}})", false,
       Lane::Deriving},
      {"unlock_vault", R"({"request":{"masterPassword":"correct horse battery"}})", false, Lane::Deriving},
      {"create_vault", R"({"request":{"masterPassword":"correct horse battery"}})", false, Lane::Deriving},
      {"change_master_password", change, false, Lane::Deriving},
      {"begin_share_session", R"({"request":{"masterPassword":"x"}})", false, Lane::Deriving},
      {"recover_onedrive_vault", R"({"request":{"masterPassword":"x"}})", false, Lane::Deriving},
      {"get_vault_status", "{}", true, Lane::Pool},
      {"lock_vault", "{}", false, Lane::Urgent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    // A new harness for each case, because the counters add up and some of these commands lock the
    // vault or change its password.
    DispatcherHarness harness;
    const SessionInfo session = harness.vault.create_unlocked();
    if (c.quick_unlock_on) {
      // Enabled directly on the port, not through a command, so that this setup adds no job to the
      // counters.
      ASSERT_TRUE(harness.vault.windows_hello->enable(session.vault_id, VaultKeyMaterial{}));
    }
    EXPECT_TRUE(harness.call(c.command, c.arguments).answered);
    // The case's own counter must be 1 and the other three 0, so a job given to two lanes fails as
    // surely as one given to the wrong lane.
    EXPECT_EQ(harness.app.jobs_awaiting_person, c.lane == Lane::Person ? 1u : 0u);
    EXPECT_EQ(harness.app.jobs_deriving_key, c.lane == Lane::Deriving ? 1u : 0u);
    EXPECT_EQ(harness.app.jobs_urgent, c.lane == Lane::Urgent ? 1u : 0u);
    EXPECT_EQ(harness.app.jobs_spawned, c.lane == Lane::Pool ? 1u : 0u);
  }
}

TEST(CommandDispatcher, CallsMadeBeforeALockAreRefusedUnrunUnlessTheyNeedNoSession) {
  DispatcherHarness harness;
  const SessionInfo session = harness.vault.create_unlocked();
  ASSERT_TRUE(harness.vault.windows_hello->enable(session.vault_id, VaultKeyMaterial{}));
  const CallAnswer created = harness.call(
      "create_credential",
      R"({"request":{"type":"web","name":"Mail","url":"https://example.com","username":"ana","password":"pw-1","description":"","folderId":null,"favorite":false}})");
  ASSERT_TRUE(created.ok) << created.json;
  // Skips the 5 characters of "id": and takes 38, which are the 36 of the UUID and its two quotes.
  // The id can then be placed in the requests below without adding quotes.
  const std::string id = created.json.substr(created.json.find("\"id\":") + 5, 38);
  const std::string card = R"("00000000-0000-4000-8000-000000000000")";
  // The refusal fits what the call was waiting for: those that would have prompted fail as a
  // refused consent, the other session commands as a locked vault. The last three rows need no
  // open session and still run.
  const struct {
    const char* command;
    std::string arguments;
    std::optional<AppErrorKind> refusal;  // none: runs as if no lock had come
  } queued[] = {
      {"unlock_vault", R"({"request":{"masterPassword":"correct horse battery"}})", AppErrorKind::VaultLocked},
      {"begin_share_session", R"({"request":{"masterPassword":"correct horse battery"}})", AppErrorKind::VaultLocked},
      {"reveal_bank_secret", R"({"request":{"credentialId":)" + card + R"(,"field":"cvv"}})",
       AppErrorKind::WindowsHelloFailed},
      {"unlock_vault_with_windows_hello", "{}", AppErrorKind::WindowsHelloFailed},
      {"set_credential_favorite", R"({"request":{"credentialId":)" + id + R"(,"favorite":true}})",
       AppErrorKind::VaultLocked},
      {"reveal_password", R"({"request":{"credentialId":)" + id + "}}", AppErrorKind::VaultLocked},
      {"run_security_audit", "{}", AppErrorKind::VaultLocked},
      {"export_credentials",
       R"({"request":{"exportPassword":"an export password","exportPasswordConfirmation":"an export password","credentialIds":[)" +
           id + "]}}",
       AppErrorKind::VaultLocked},
      {"prepare_import", R"({"request":{"exportPassword":"an export password"}})", AppErrorKind::VaultLocked},
      {"get_app_settings", "{}", std::nullopt},
      {"generate_password",
       R"({"request":{"length":20,"includeUppercase":true,"includeLowercase":true,"includeNumbers":true,"includeSymbols":false}})",
       std::nullopt},
      {"set_windows_hello_enabled", R"({"request":{"enabled":false}})", std::nullopt},
  };
  // Made while the calls before them are still queued, as a flood of them leaves them.
  std::uint64_t call_id = 1000;
  // handle only queues the job; nothing runs before run_jobs. The call and its responder go out of
  // scope in each round, so a queued job has to own what it needs.
  for (const auto& q : queued) {
    CommandCall call{q.command, SecretString(q.arguments), "main"};
    CommandResponder responder(harness.sink, ++call_id);
    ASSERT_TRUE(harness.dispatcher.handle(call, responder, harness.app)) << q.command;
  }
  // The lock, and a new session opened after it: the calls made before the lock are not for it.
  ASSERT_TRUE(harness.vault.service.lock_vault());
  // With a vault open again, a job that ran by mistake would succeed. The refusals below therefore
  // come from the lock that passed in between, not from finding the vault locked.
  ASSERT_TRUE(harness.vault.service.unlock_vault(testing::VaultServiceFixture::kPassword));
  // Cleared after the unlock, whose own key derivation and reads would otherwise be counted
  // against the queued jobs.
  harness.vault.cipher->clear_calls();
  harness.vault.repository->clear_calls();
  harness.app.run_jobs();

  auto answers = harness.sink->answers();
  // The queued calls have ids from 1001 up. This drops answers to the harness's own calls, such as
  // the create_credential above.
  std::erase_if(answers, [](const auto& answer) { return answer.call_id <= 1000; });
  ASSERT_EQ(answers.size(), std::size(queued));
  // Answers are paired with calls by position, so this also relies on the jobs being answered in
  // the order they were queued.
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(queued[i].command);
    if (queued[i].refusal) {
      EXPECT_EQ(answers[i].json, ErrorObject::from_app_error(*queued[i].refusal).serialize());
    } else {
      EXPECT_EQ(answers[i].outcome, CommandOutcome::Success) << answers[i].json;
    }
  }
  EXPECT_EQ(harness.vault.cipher->calls(), std::vector<std::string>{}) << "no key was derived, nothing sealed";
  EXPECT_EQ(harness.vault.repository->count("save"), 0) << "nothing was saved";
  EXPECT_TRUE(harness.vault.windows_hello->prompts.empty()) << "no prompt was shown";
  EXPECT_EQ(harness.vault.file_dialogs->count("save_export_file") + harness.vault.file_dialogs->count("pick_import_file"), 0)
      << "no dialog was shown";
  EXPECT_FALSE(harness.vault.windows_hello->status()->enabled) << "quick unlock was turned off as asked";
  // Asked through the new session: the favourite queued before the lock has not reached the
  // credential.
  EXPECT_EQ(harness.call("list_credentials").json.find(R"("favorite":true)"), std::string::npos);
}

// A call made before a lock, of a command that the lock refuses whatever its request, is refused by
// its name alone, before anything else of it is read; the others are read and run as their request
// says, and nothing is refused unread while no lock has come since the call.
TEST(CommandDispatcher, ACallALockRefusesAnywayIsRefusedUnreadByItsName) {
  DispatcherHarness harness;
  harness.vault.create_unlocked();
  // The mark is taken while the vault is open and is used for every call below. In the first pass
  // no lock has come since; in the second, one has.
  const std::uint64_t made = harness.dispatcher.mark_arrival();
  // These 14 of the 57 names must be read even after a lock, which leaves 43 refused by name. Some
  // need no session. Others, such as reveal_bank_secret, are not always answered VaultLocked:
  // without a master password the refusal is that of a failed consent.
  const std::set<std::string_view> read_after_a_lock = {
      "get_vault_status", "get_windows_hello_status", "unlock_vault_with_windows_hello", "lock_vault",
      "set_windows_hello_enabled", "probe_onedrive_sync", "get_app_settings", "set_app_language", "set_app_theme",
      "reveal_bank_secret", "copy_bank_secret", "generate_password", "hide_spotlight_window",
      "set_window_content_protection"};
  std::uint64_t call_id = 0;
  // Whether the call was refused unread, and what it was answered: VaultLocked, or, left untouched,
  // the answer of a responder dropped unanswered.
  const auto refused_unread = [&](std::string_view command) {
    const std::uint64_t id = ++call_id;
    bool refused = false;
    {
      // The inner scope matters: a responder not used by refuses_unread sends its dropped answer
      // when destroyed, and that has to happen before the answers are read.
      CommandResponder responder(harness.sink, id);
      refused = harness.dispatcher.refuses_unread(command, made, responder);
    }
    std::string answer;
    for (const auto& delivered : harness.sink->answers()) {
      if (delivered.call_id == id) answer = delivered.json;
    }
    return std::pair(refused, answer);
  };
  const std::string untouched(CommandResponder::kDroppedAnswer);
  const std::string locked = ErrorObject::from_app_error(AppErrorKind::VaultLocked).serialize();
  for (const std::string_view command : CommandDispatcher::command_names()) {
    EXPECT_EQ(refused_unread(command), std::pair(false, untouched)) << command;
  }

  ASSERT_TRUE(harness.vault.service.lock_vault());
  for (const std::string_view command : CommandDispatcher::command_names()) {
    const bool refused = !read_after_a_lock.contains(command);
    EXPECT_EQ(refused_unread(command), std::pair(refused, refused ? locked : untouched)) << command;
  }
  // An unknown name is not refused here, even after a lock.
  EXPECT_EQ(refused_unread("no_such_command"), std::pair(false, untouched));
  EXPECT_TRUE(harness.dispatcher.reads_ahead("lock_vault"));
  EXPECT_FALSE(harness.dispatcher.reads_ahead("unlock_vault"));
}

// A read that was running as a lock began: what it read is not answered after the lock.
TEST(CommandDispatcher, WhatAReadTookBeforeALockIsNotAnsweredAfterIt) {
  // The same job runs twice, and only the road's mark differs, so the difference in the answers
  // comes from that mark alone.
  for (const bool reads_the_vault : {true, false}) {
    SCOPED_TRACE(reads_the_vault ? "a read" : "a change");
    DispatcherHarness harness;
    harness.vault.create_unlocked();
    const SecretString arguments("{}");
    {
      CommandResponder responder(harness.sink, 7);
      CommandRoad road("list_folders", arguments, responder, harness.app, harness.state.get());
      // Set before run_job, which hands the work over. Setting it afterwards would be too late to
      // be sure the job knew of it.
      if (reads_the_vault) road.reads_the_vault();
      // The service pointer is copied into the job because the road and the responder are gone by
      // the time run_jobs runs it.
      road.run_job([service = harness.state->vault_service]() -> Result<std::string> {
        auto read = service->list_folders();  // taken while the session was open
        if (!read) return std::unexpected(read.error());
        (void)service->lock_vault();  // the lock comes before the answer is written
        return std::string("what was read");
      }, [](dto::AnswerWriter& out, const std::string& text) { dto::write_text(out, text); });
    }
    harness.app.run_jobs();
    const auto answers = harness.sink->answers();
    ASSERT_EQ(answers.size(), 1u);
    // What was read belongs to a session that has ended, so it is withheld. A change has already
    // been made by then, so its result is still told to the caller.
    EXPECT_EQ(answers[0].json, reads_the_vault ? ErrorObject::from_app_error(AppErrorKind::VaultLocked).serialize()
                                               : std::string(R"("what was read")"));
  }
}

// Two imports made before an end of the session (a lock, the close, a master-password change): one
// already deriving its file's key, one still queued behind it, as the open dialogs' lane queues them.
// The first is answered as the end comes, not when its key is ready; the second never shows its
// dialog; and neither adds anything to the vault opened after the end.
TEST(CommandDispatcher, ImportsMadeBeforeAnEndOfTheSessionAreAnsweredThenAndImportNothing) {
  // A valid package, sealed below with the same password the import sends. Nothing but the end of
  // the session can make these imports fail.
  const std::string package = R"({"payloadVersion":3,"exportedAt":"2024-05-01T08:00:00Z","credentials":[)"
                              R"({"type":"secureNote","name":"N","content":"c"}]})";
  const std::string import_call = R"({"request":{"exportPassword":"an export password"}})";
  for (const auto& e : testing::session_ends()) {
    SCOPED_TRACE(e.what);
    DispatcherHarness harness;
    harness.vault.create_unlocked();
    // Two files are ready although only one should be picked. If the second dialog did open, it
    // would get a good answer, and the count at the end would show it.
    for (int i = 0; i < 2; ++i) {
      harness.vault.file_dialogs->pick_answers.push_back(SelectedImportFile{
          "/tmp/a.qz", json::bytes_source(*harness.vault.transfer_cipher->seal(
                           "an export password", SecretBytes(package.begin(), package.end())))});
    }
    // Holds the cipher's "open", where the file's key is derived, until the test lets it go. It is
    // set up after the packages are sealed and before any job runs.
    testing::Gate deriving(*harness.vault.transfer_cipher, "open");
    for (const std::uint64_t id : {1, 2}) {
      CommandCall call{"prepare_import", SecretString(import_call), "main"};
      CommandResponder responder(harness.sink, id);
      ASSERT_TRUE(harness.dispatcher.handle(call, responder, harness.app));
    }
    // The jobs need their own thread: the first blocks at the gate while this thread ends the
    // session.
    auto jobs = std::async(std::launch::async, [&] { harness.app.run_jobs(); });
    ASSERT_TRUE(deriving.reached());
    e.end(*harness.state->vault_service);
    const auto answers = [&] { return harness.sink->answers(); };
    // Waits up to 100 x 10 ms, about a second. The gate is still closed, so an answer seen here
    // cannot have waited for the key.
    for (int i = 0; i < 100 && answers().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(answers().size(), 1u) << "the deriving import waited for its key";
    EXPECT_EQ(answers()[0].json, ErrorObject::from_app_error(AppErrorKind::VaultLocked).serialize());
    // A password change leaves a different password, hence password_after. The new session is
    // opened before the gate, so that a late import would find a vault it could add to.
    ASSERT_TRUE(harness.state->vault_service->unlock_vault(e.password_after));
    deriving.open();
    jobs.get();
    // Two answers in all: the first import, already answered, says nothing more once its key is
    // ready, and the second is refused when its turn comes.
    ASSERT_EQ(answers().size(), 2u);
    EXPECT_EQ(answers()[1].json, ErrorObject::from_app_error(AppErrorKind::VaultLocked).serialize());
    EXPECT_EQ(harness.vault.file_dialogs->count("pick_import_file"), 1) << "the queued import showed its dialog";
  }
}

TEST(CommandDispatcher, ACallWhosePageHasGoneIsNotRun) {
  DispatcherHarness harness;
  harness.vault.create_unlocked();
  auto sink = std::make_shared<testing::RecordingReplySink>();
  {
    CommandCall call{"create_folder", SecretString(R"({"request":{"name":"Work"}})"), "main"};
    CommandResponder responder(sink, 7);
    ASSERT_TRUE(harness.dispatcher.handle(call, responder, harness.app));
  }
  // The page goes after the call was queued and before it runs, so the check has to be made when
  // the job starts, not when the call arrives.
  sink->stop_awaiting(7);
  harness.vault.repository->clear_calls();
  harness.app.run_jobs();
  EXPECT_EQ(harness.vault.repository->count("save"), 0);
  // Asked through the harness's own sink: the vault still works, and the folder was never created.
  EXPECT_EQ(harness.call("list_folders").json, "[]");
}

TEST(CommandDispatcher, AUseCaseFailureIsTheErrorObjectUnchanged) {
  DispatcherHarness harness;
  // With no vault at all, reading folders answers "locked", while unlocking answers "not found".
  // Each use case picks its own error, and the dispatcher passes it on.
  const CallAnswer answer = harness.call("list_folders");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"code":"VAULT_LOCKED","message":"La bóveda está bloqueada."})");
  EXPECT_EQ(harness.call("unlock_vault", R"({"request":{"masterPassword":"whatever it is"}})").json,
            ErrorObject::from_app_error(AppErrorKind::VaultNotFound).serialize());
}

TEST(CommandDispatcher, AJobThatDiesAnswersBackendTaskFailedAndTheNextCallWorks) {
  DispatcherHarness harness;
  const std::string backend_failed = ErrorObject::backend_task_failed().serialize();
  EXPECT_EQ(backend_failed, R"({"code":"BACKEND_TASK_FAILED","message":"No fue posible completar la operación segura."})");

  // The one failed draw ends the job by an exception, not an error result, so there is no AppError
  // to report and the general failure is answered.
  harness.vault.random->fail_next = 1;  // the new vault's salt or id cannot be drawn
  const CallAnswer died = harness.call("create_vault", R"({"request":{"masterPassword":"correct horse battery"}})");
  EXPECT_TRUE(died.answered);
  EXPECT_FALSE(died.ok);
  EXPECT_EQ(died.json, backend_failed);
  // The failed creation left nothing half made: the vault still counts as not created, and a new
  // one can be created further down.
  EXPECT_EQ(harness.call("get_vault_status").json, kNotInitialized);

  // A job dropped by the pool before it ran is answered the same way.
  const std::uint64_t id = 999;
  {
    CommandCall call{"get_vault_status", SecretString("{}"), "main"};
    CommandResponder responder(harness.sink, id);
    ASSERT_TRUE(harness.dispatcher.handle(call, responder, harness.app));
  }
  // Destroying the queued job destroys its responder, and a responder dropped without an answer
  // sends this failure itself. The page is not left waiting.
  harness.app.drop_jobs();
  const auto answers = harness.sink->answers();
  ASSERT_EQ(answers.back().call_id, id);
  EXPECT_EQ(answers.back().json, backend_failed);

  // A job that dies holding the session lock leaves it poisoned: later vault commands say so.
  ASSERT_TRUE(harness.call("create_vault", R"({"request":{"masterPassword":"correct horse battery"}})").ok);
  // The exception comes in the middle of create_folder, with the session lock held. list_folders
  // then answers SessionUnavailable, while get_app_settings does not depend on that lock and works
  // as before.
  harness.vault.repository->throw_once("save");
  EXPECT_EQ(harness.call("create_folder", R"({"request":{"name":"Work"}})").json, backend_failed);
  EXPECT_EQ(harness.call("list_folders").json, ErrorObject::from_app_error(AppErrorKind::SessionUnavailable).serialize());
  EXPECT_EQ(harness.call("get_app_settings").json, R"({"language":"es","theme":"dark"})");
}

TEST(CommandDispatcher, WithoutManagedStateEveryTaskIsRefused) {
  DispatcherHarness harness;
  CommandDispatcher unmanaged;
  CommandCall call{"get_vault_status", SecretString("{}"), "main"};
  CommandResponder responder(harness.sink, 7);
  // The name is known, so the call counts as handled. The refusal is sent at once, in plain text,
  // without run_jobs being called.
  ASSERT_TRUE(unmanaged.handle(call, responder, harness.app));
  EXPECT_EQ(harness.sink->answers().back().json,
            R"("state not managed for field `state` on command `get_vault_status`. You must call `.manage()` before using this command")");
  EXPECT_EQ(harness.app.jobs_spawned, 0u);
}

TEST(CommandDispatcher, HideSpotlightWindow) {
  DispatcherHarness harness;
  CallAnswer answer = harness.call("hide_spotlight_window", "{}", "spotlight");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(harness.app.calls, std::vector<std::string>{"hide spotlight"});

  // A failed hide is reported with the same code and message as a failed capture protection, since
  // window failures share one error.
  harness.app.fail_window_operations = true;
  answer = harness.call("hide_spotlight_window");
  EXPECT_EQ(answer.json, R"({"code":"WINDOW_PROTECTION_FAILURE","message":"No fue posible activar la protección de captura de pantalla."})");

  // The failure switch is still on, so this success shows that no window operation is tried once
  // the window is missing. A window that is not there already counts as hidden.
  harness.app.remove_window("spotlight");
  answer = harness.call("hide_spotlight_window");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  // Hiding is done on the spot, on the main thread, and never becomes a pool job.
  EXPECT_EQ(harness.app.jobs_spawned, 0u);
}

TEST(CommandDispatcher, ContentProtectionAlwaysActsOnTheMainWindow) {
  DispatcherHarness harness;
  // The call comes from the spotlight window, yet the recorded operation is on "main": the
  // caller's label plays no part.
  CallAnswer answer = harness.call("set_window_content_protection", R"({"request":{"enabled":true}})", "spotlight");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, "null");
  answer = harness.call("set_window_content_protection", R"({"request":[false]})");
  EXPECT_TRUE(answer.ok);
  // The exact list shows one operation per call, in order, and that the array form [false] was
  // read as turning protection off.
  EXPECT_EQ(harness.app.calls, (std::vector<std::string>{"protect main", "unprotect main"}));

  answer = harness.call("set_window_content_protection");
  EXPECT_EQ(answer.json,
            R"("invalid args `request` for command `set_window_content_protection`: command set_window_content_protection missing required key request")");
  answer = harness.call("set_window_content_protection", R"({"request":{"enabled":"yes"}})");
  EXPECT_EQ(answer.json,
            R"("invalid args `request` for command `set_window_content_protection`: invalid type: string \"yes\", expected a boolean")");

  harness.app.fail_window_operations = true;
  EXPECT_EQ(harness.call("set_window_content_protection", R"({"request":{"enabled":true}})").json,
            ErrorObject::from_app_error(AppErrorKind::WindowProtectionFailure).serialize());
  // The switch is turned off first, so the next failure comes only from the missing window. Unlike
  // hiding the spotlight, this must be an error: the caller would otherwise believe that the
  // request had taken effect.
  harness.app.fail_window_operations = false;
  harness.app.remove_window("main");
  EXPECT_EQ(harness.call("set_window_content_protection", R"({"request":{"enabled":false}})").json,
            ErrorObject::from_app_error(AppErrorKind::WindowProtectionFailure).serialize());
  EXPECT_EQ(harness.app.jobs_spawned, 0u);
}

}  // namespace
}  // namespace quillora
