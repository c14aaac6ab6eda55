// create_credential and update_credential through the dispatcher, the answers of the remaining command
// groups with no open vault, and a file dialog that stays open while other commands go on.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "interface/desktop/dispatcher_harness.hpp"
#include "platform/job_runtime.hpp"
#include "support/json_text.hpp"

namespace quillora {
namespace {

using testing::CallAnswer;
using testing::DispatcherHarness;

// Splices the text in unescaped, so callers pass finished JSON, be it an object, an array or null.
std::string request(std::string_view json) { return R"({"request":)" + std::string(json) + "}"; }

// Used on ids, to show that they are accepted in either case and answered in lower case.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Expected errors go through the same serialisation as the real ones, so a comparison pins the
// kind of error and not its wording.
std::string error_json(AppErrorKind kind) { return ErrorObject::from_app_error(kind).serialize(); }

// The id of a summary or folder answer: the value of its "id" key.
std::string id_of(const std::string& json) {
  // The quote before id in the pattern keeps it from matching inside "credentialId". The pattern
  // is 6 characters long, so the id starts at start + 6. A text without the key, such as an error
  // object, gives an empty string.
  const auto start = json.find(R"("id":")");
  return start == std::string::npos ? std::string() : json.substr(start + 6, 36);
}

// The blanks around the name are deliberate: the summary must show it trimmed. Description and
// folder are left out and come back as an empty text and null.
const std::string kWeb =
    R"({"type":"web","name":" Correo ","url":"https://mail.example","username":"ana","password":"Passw0rd!",)"
    R"("favorite":false})";
// The array form of the same kind of request: the type comes first, then the fields by position.
const std::string kCard =
    R"(["bankCard","Visa","Ana Pérez","4111 1111 1111 1111","12/29","321","0000",true])";

// Each test starts with its own harness and an unlocked, empty vault; create and update wrap the
// JSON and send it through the dispatcher.
class CredentialCommands : public ::testing::Test {
 protected:
  CredentialCommands() { harness.vault.create_unlocked(); }

  CallAnswer create(const std::string& json) { return harness.call("create_credential", request(json)); }
  CallAnswer update(const std::string& json) { return harness.call("update_credential", request(json)); }

  DispatcherHarness harness;
};

TEST_F(CredentialCommands, CreateAnswersTheSummaryOfEachKind) {
  const CallAnswer web = create(kWeb);
  ASSERT_TRUE(web.ok) << web.json;
  const std::string web_id = id_of(web.json);
  // Comparing the whole text also fixes the order of the keys and shows that the password is not
  // part of the summary.
  EXPECT_EQ(web.json, R"({"type":"web","id":")" + web_id +
                          R"(","name":"Correo","url":"https://mail.example","username":"ana","description":"",)"
                          R"("folderId":null,"ownerLabel":"Solo tú","isFavorite":false,"isRecent":true,)"
                          R"("passwordHistoryCount":0})");
  EXPECT_EQ(harness.call("reveal_password", request(R"({"credentialId":")" + web_id + R"("})")).json,
            R"("Passw0rd!")");

  const CallAnswer card = create(kCard);
  ASSERT_TRUE(card.ok) << card.json;
  // Of the card number only the last four digits may appear, and the texts "321" and "0000" are
  // absent altogether.
  EXPECT_EQ(card.json, R"({"type":"bankCard","id":")" + id_of(card.json) +
                           R"(","name":"Visa","cardholderName":"Ana Pérez","maskedCardNumber":"**** **** **** 1111",)"
                           R"("expiration":"12/29","ownerLabel":"Solo tú","isFavorite":true,"isRecent":true})");

  const std::string folder_id = id_of(harness.call("create_folder", request(R"({"name":"Casa"})")).json);
  // Inside the raw string \n is a JSON escape, not a line break. Decoding turns it into a real
  // newline and the reveal below escapes it again, so the content must survive both ways.
  const CallAnswer note = create(R"({"type":"secureNote","name":"Nota","content":"línea 1\nlínea 2","folderId":")" +
                                 upper(folder_id) + R"(","favorite":false})");
  ASSERT_TRUE(note.ok) << note.json;
  // The folder id was sent in upper case and must come back in the lower-case form the folder was
  // created with.
  EXPECT_EQ(note.json, R"({"type":"secureNote","id":")" + id_of(note.json) + R"(","name":"Nota","folderId":")" +
                           folder_id + R"(","ownerLabel":"Solo tú","isFavorite":false,"isRecent":true})");
  EXPECT_EQ(harness.call("reveal_secure_note", request(R"({"credentialId":")" + id_of(note.json) + R"("})")).json,
            R"("línea 1\nlínea 2")");

  // The use case judges the fields, not the decoder: an empty password decodes and is refused there.
  const CallAnswer refused = create(R"(["web","n","","u","","",null,false])");
  EXPECT_FALSE(refused.ok);
  // With a start position of 0, rfind can match only at the very beginning, so this tests for a
  // prefix. Which INVALID_ code comes back is left open.
  EXPECT_EQ(refused.json.rfind(R"({"code":"INVALID_)", 0), 0u) << refused.json;
  // A refused request must leave nothing behind in the list.
  EXPECT_EQ(harness.call("list_credentials").json.find(R"("name":"n")"), std::string::npos);
}

TEST_F(CredentialCommands, UpdateKeepsAbsentOrEmptySecretsAndRecordsAChangedPassword) {
  const std::string id = id_of(create(kWeb).json);
  // The closing brace is missing on purpose: each update below appends its own remaining fields
  // and the brace.
  const std::string head = R"({"type":"web","credentialId":")" + upper(id) +
                           R"(","name":"Correo","url":"https://mail.example","username":"ana")";

  // No password key at all, which must count as keeping the stored one; the history therefore
  // stays at 0.
  const CallAnswer renamed = update(head + R"(,"description":"personal","favorite":true})");
  ASSERT_TRUE(renamed.ok) << renamed.json;
  EXPECT_NE(renamed.json.find(R"("id":")" + id + R"(")"), std::string::npos) << "lower case, whatever was sent";
  EXPECT_NE(renamed.json.find(R"("description":"personal")"), std::string::npos);
  EXPECT_NE(renamed.json.find(R"("passwordHistoryCount":0})"), std::string::npos);

  // This relies on the update before it: description and favourite now equal the stored values, so
  // the empty password is the only thing that could count as a change.
  EXPECT_EQ(update(head + R"(,"password":"","description":"personal","favorite":true})").json,
            error_json(AppErrorKind::NoChangesDetected))
      << "an empty password keeps the stored one, so nothing changed";
  EXPECT_EQ(harness.call("reveal_password", request(R"({"credentialId":")" + id + R"("})")).json, R"("Passw0rd!")");

  // Everything but the password repeats the stored values, so the one history entry comes from the
  // password alone.
  const CallAnswer changed = update(head + R"(,"password":"N3w pass","description":"personal","favorite":true})");
  EXPECT_NE(changed.json.find(R"("passwordHistoryCount":1})"), std::string::npos) << changed.json;
  EXPECT_EQ(harness.call("reveal_password", request(R"({"credentialId":")" + id + R"("})")).json, R"("N3w pass")");

  // A card updated without its secrets keeps them.
  const std::string card = id_of(create(kCard).json);
  // Positions cannot be skipped in an array, so null stands where an object would leave the key
  // out: for the card number and, after the expiration, the two secrets.
  const CallAnswer card_update =
      update(R"(["bankCard",")" + card + R"(","Visa oro","Ana Pérez",null,"12/29",null,null,true])");
  EXPECT_NE(card_update.json.find(R"("name":"Visa oro")"), std::string::npos) << card_update.json;
  // The PIN is read back to prove that null did not overwrite it; the summary could not show that.
  EXPECT_EQ(harness.call("reveal_bank_secret", request(R"([")" + card + R"(","pin",")" +
                                                       testing::VaultServiceFixture::kPassword + R"("])"))
                .json,
            R"({"value":"0000"})");

  // The id belongs to the web credential, so the lookup succeeds and the type in the request is
  // what gets refused.
  EXPECT_EQ(update(R"({"type":"secureNote","credentialId":")" + id + R"(","name":"N","content":"c","favorite":false})")
                .json,
            error_json(AppErrorKind::CredentialTypeMismatch));
}

// The vault is empty and the id unknown, so any command that looked the credential up first would
// answer CredentialNotFound, as the last case does. Every other error in the table must therefore
// come from an earlier check.
TEST_F(CredentialCommands, SettingAndIdentityChecksComeBeforeTheLookup) {
  EXPECT_EQ(harness.call("list_spotlight_items").json, "[]");
  // The JSON quotes are part of the value, so that it can be spliced straight into the arrays
  // below.
  const std::string unknown = R"("0f8fad5b-d9cb-469f-a165-70867728950e")";
  // An absent or null password asks for authentication, whereas an empty text counts as a password
  // that was given and is wrong.
  const struct {
    const char* command;
    std::string request;
    AppErrorKind expected;
  } cases[] = {
      {"copy_credential_share_text", "[" + unknown + "]", AppErrorKind::SharingDisabled},
      {"reveal_bank_secret", "[" + unknown + R"(,"cvv"])", AppErrorKind::SensitiveAuthenticationRequired},
      {"copy_bank_secret", "[" + unknown + R"(,"pin",null])", AppErrorKind::SensitiveAuthenticationRequired},
      {"reveal_bank_secret", "[" + unknown + R"(,"cvv",""])", AppErrorKind::InvalidMasterPassword},
      {"clone_credential", "[" + unknown + "]", AppErrorKind::CredentialNotFound},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(harness.call(c.command, request(c.request)).json, error_json(c.expected)) << c.command << c.request;
  }
}

TEST_F(CredentialCommands, AnUndecodableRequestIsRefusedInPlainTextBeforeAnyJob) {
  // Taken after the fixture has set up the vault, so that only jobs spawned by the refused calls
  // could change the count.
  const std::size_t jobs = harness.app.jobs_spawned;
  // The refusals cover a missing request key, a type in the wrong case, a missing field and a null
  // in place of the request.
  const struct {
    const char* command;
    std::string arguments;
    const char* refusal;
  } cases[] = {
      {"create_credential", "{}", "invalid args `request` for command `create_credential`: command create_credential "
                                  "missing required key request"},
      {"create_credential", request(R"({"type":"Web"})"),
       "invalid args `request` for command `create_credential`: unknown variant `Web`, expected one of `web`, "
       "`bankCard`, `secureNote`"},
      {"update_credential", request(R"({"type":"web"})"),
       "invalid args `request` for command `update_credential`: missing field `credentialId`"},
      {"update_credential", request("null"),
       "invalid args `request` for command `update_credential`: invalid type: null, expected internally tagged enum "
       "UpdateCredentialRequest"},
  };
  for (const auto& c : cases) {
    const CallAnswer answer = harness.call(c.command, c.arguments);
    EXPECT_FALSE(answer.ok);
    std::string expected;
    // The refusal is a plain text, but it travels as a JSON string. Building the expected value
    // with the same escaping keeps the table readable.
    append_json_string(expected, c.refusal);
    EXPECT_EQ(answer.json, expected);
  }
  // Read before the next call, since that one goes through the dispatcher as well and could spawn
  // a job of its own.
  EXPECT_EQ(harness.app.jobs_spawned, jobs);
  EXPECT_EQ(harness.call("list_credentials").json, "[]");
}

// ---- no open vault -------------------------------------------------------------------------------

TEST(CommandsWithoutAnOpenVault, AnswerVaultLockedOrTheMalformedIdFirst) {
  // Written out in full rather than built with error_json, so that the code and message of this
  // one error are pinned too.
  const std::string locked = R"({"code":"VAULT_LOCKED","message":"La bóveda está bloqueada."})";
  const std::string not_found = error_json(AppErrorKind::CredentialNotFound);
  const std::string well_formed = "0f8fad5b-d9cb-469f-a165-70867728950e";

  // A vault that was never created and one that was created and then locked must be
  // indistinguishable in these answers. The harness is built inside the loop, so the two rounds
  // share nothing.
  for (const bool created : {false, true}) {
    DispatcherHarness harness;
    if (created) {
      harness.vault.create_unlocked();
      ASSERT_TRUE(harness.call("lock_vault").ok);
    }
    SCOPED_TRACE(created ? "locked" : "no vault");
    for (const char* command : {"list_credentials", "list_folders", "run_security_audit", "get_user_profile",
                                "list_spotlight_items"}) {
      EXPECT_EQ(harness.call(command).json, locked) << command;
    }
    // A well-formed id passes the id check and so reaches the session, which then answers that the
    // vault is locked.
    EXPECT_EQ(harness.call("list_password_history", request(R"({"credentialId":")" + well_formed + R"("})")).json,
              locked);
    // Fields that would fail validation do not matter before the session does.
    EXPECT_EQ(harness.call("create_credential", request(R"(["web","","","","","",null,false])")).json, locked);

    // A malformed id is refused before the session is consulted; blanks around an id make it malformed.
    for (const char* command : {"delete_credential", "clone_credential", "copy_spotlight_secret", "copy_bank_expiration",
                                "copy_bank_cardholder", "copy_bank_card_number", "copy_secure_note",
                                "reveal_secure_note", "copy_credential_share_text", "list_password_history",
                                "reveal_password", "copy_credential_username", "copy_credential_password"}) {
      // The second id would be valid without its leading blank; ids are not trimmed the way names
      // are.
      for (const std::string& id : {std::string("abc"), " " + well_formed}) {
        EXPECT_EQ(harness.call(command, request(R"({"credentialId":")" + id + R"("})")).json, not_found)
            << command << " " << id;
      }
    }
    // These two stand apart from the loop because they need further fields besides the id, or
    // decoding would refuse them first.
    EXPECT_EQ(harness.call("set_credential_favorite", request(R"(["abc",true])")).json, not_found);
    EXPECT_EQ(harness.call("update_credential", request(R"(["secureNote","abc","N","c",null,false])")).json, not_found);
  }
}

// ---- a dialog left open ------------------------------------------------------------------------------

// The desktop application as far as task commands reach it: the real blocking pool, no windows.
class PoolApp final : public AppHandle {
 public:
  // There is no separate main thread here: the task runs at once on the calling thread, which may
  // be one of the pool's.
  void post_to_main(Task task) override { task(); }
  void spawn_blocking(Task job) override { jobs_.spawn(std::move(job)); }
  // Each kind of job is passed on to the pool's method of the same name. The dialog test depends
  // on that: if the job waiting for the user blocked the others, their answers would not arrive.
  void spawn_awaiting_person(Task job) override { jobs_.spawn_awaiting_person(std::move(job)); }
  void spawn_deriving_key(Task job) override { jobs_.spawn_deriving_key(std::move(job)); }
  void spawn_urgent(Task job) override { jobs_.spawn_urgent(std::move(job)); }
  void emit_to_all(std::string_view, std::string) override {}
  WindowResult create_window(const WindowAttributes&) override { return missing(); }
  bool has_window(std::string_view) const override { return false; }
  WindowResult show_window(std::string_view, UserAction) override { return missing(); }
  WindowResult hide_window(std::string_view) override { return missing(); }
  WindowResult center_window(std::string_view) override { return missing(); }
  WindowResult focus_window(std::string_view, UserAction) override { return missing(); }
  WindowResult destroy_window(std::string_view) override { return missing(); }
  WindowResult set_content_protection(std::string_view, bool) override { return missing(); }

 private:
  // Every window operation that returns a result fails with this error, so a command that needed a
  // window could not appear to succeed.
  static WindowResult missing() { return std::unexpected(WindowError{"no windows here"}); }
  // Owned by the application object, so the pool ends with it and waits for its jobs then;
  // whatever a job blocks on must be released earlier.
  JobRuntime jobs_;
};

// Answers by call id, awaited from the test's thread.
class AwaitedAnswers final : public ReplySink {
 public:
  // May be called from a pool thread while the test waits, hence the lock. The text is copied out,
  // so it outlives the SecretString. A second answer for the same id would not replace the first,
  // because emplace leaves an existing key alone.
  void deliver(std::uint64_t call_id, CommandOutcome, SecretString json) override {
    std::lock_guard lock(mutex_);
    answers_.emplace(call_id, std::string(json.view()));
    arrived_.notify_all();
  }
  std::optional<std::string> wait(std::uint64_t call_id, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping and after each wake-up, so an answer that came
    // before the call is found at once, and spurious wake-ups or answers for other ids do not end
    // the wait. After the limit the result is nullopt.
    if (!arrived_.wait_for(lock, limit, [&] { return answers_.contains(call_id); })) return std::nullopt;
    return answers_.at(call_id);
  }
  // Looks without waiting, which lets the test state that an answer has not come yet.
  bool has(std::uint64_t call_id) {
    std::lock_guard lock(mutex_);
    return answers_.contains(call_id);
  }

 private:
  // Guards answers_; the condition variable is waited on with this same mutex.
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::uint64_t, std::string> answers_;
};

TEST(CommandsBesideAnOpenDialog, GoOnWhileTheImportDialogWaitsForTheUser) {
  testing::VaultServiceFixture vault;
  vault.create_unlocked();
  auto state = std::make_shared<AppState>();
  // This constructor shares ownership of nothing and merely points at the service, so releasing
  // the pointer deletes nothing. The fixture must outlive every user of the state, which is why it
  // is declared first.
  state->vault_service = std::shared_ptr<VaultService>(std::shared_ptr<void>(), &vault.service);
  CommandDispatcher dispatcher(state);
  auto answers = std::make_shared<AwaitedAnswers>();
  PoolApp app;
  // The dialog stays open until the user answers; declared after the pool, so that a failed check
  // closes the dialog before the pool waits for its job.
  struct UserAtTheDialog {
    std::promise<void> answered;
    // A shared future can be copied, which lets the dialog's callback hold its own. It is
    // initialised from the promise, so the promise has to be declared above it.
    std::shared_future<void> closed = answered.get_future().share();
    bool done = false;
    void cancel() {
      // Setting a promise twice throws. The exchange lets only the first call through, so the
      // destructor does nothing after an explicit cancel.
      if (!std::exchange(done, true)) answered.set_value();
    }
    ~UserAtTheDialog() { cancel(); }
  } user;
  // Runs when the file dialog is asked for and blocks that thread until cancel is called. The
  // future is captured by copy, so the callback does not refer to the local object.
  vault.file_dialogs->on_call("pick_import_file", [closed = user.closed] { closed.wait(); });

  std::uint64_t next_id = 0;
  // Gives each call the next id, starting at 1, and returns it so that the caller can wait for
  // that answer. It does not wait itself, so the import can be left pending.
  const auto send = [&](std::string_view name, std::string_view arguments) {
    CommandCall call{std::string(name), SecretString(arguments), "main"};
    CommandResponder responder(answers, ++next_id);
    EXPECT_TRUE(dispatcher.handle(call, responder, app));
    return next_id;
  };

  // Sent first, so that the commands after it have to get past a job that waits for the user.
  const std::uint64_t import = send("prepare_import", request(R"({"exportPassword":"export password 1"})"));
  const std::uint64_t created = send("create_folder", request(R"(["Trabajo"])"));
  // The limit only bounds a failing run; the wait returns as soon as the answer is there.
  const auto folder = answers->wait(created, std::chrono::seconds(30));
  ASSERT_TRUE(folder.has_value());
  const std::string folder_id = id_of(*folder);
  // Sent only after the folder's answer has arrived, since jobs on a pool may otherwise run in any
  // order.
  const auto listed = answers->wait(send("list_folders", "{}"), std::chrono::seconds(30));
  // A wait that timed out gives nullopt, which never equals a text, so the comparison also catches
  // a missing answer.
  EXPECT_EQ(listed, "[" + *folder + "]");
  const auto deleted = answers->wait(send("delete_folder", request(R"({"folderId":")" + upper(folder_id) + R"("})")),
                                     std::chrono::seconds(30));
  EXPECT_EQ(deleted, R"({"folderId":")" + folder_id + R"(","unassignedCredentials":0})");
  // Creating, listing and deleting have all been answered by now, so the import is pending while
  // others finish and not merely slow.
  EXPECT_FALSE(answers->has(import)) << "the dialog is still open";

  user.cancel();
  // Closing the dialog without a choice is a normal answer, not an error: cancelled is true, the
  // session and file name are null and the counts are zero.
  EXPECT_EQ(answers->wait(import, std::chrono::seconds(30)),
            R"({"cancelled":true,"importSessionId":null,"fileName":null,"totalCredentials":0,)"
            R"("duplicateCredentials":0,"credentials":[]})");
}

}  // namespace
}  // namespace quillora
