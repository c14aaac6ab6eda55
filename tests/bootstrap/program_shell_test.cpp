/*
 * Tests the shell that ties start-up, the global shortcut, window closing, session end and web
 * process failure together, with fakes for its services. Setup goes in a fixed order: name the
 * data folder, compose the state, create and centre spotlight, then start the shortcut service and
 * register the shortcut. A failure ends setup at that point, except a refused registration, which
 * is just printed. Later events act on the composed vault through queued jobs, so tests call
 * run_jobs() and run_posted() to move them along.
 */
#include "bootstrap/program_shell.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bootstrap/spotlight_window.hpp"
#include "bootstrap/startup_app_handle.hpp"
#include "fakes/fake_app_settings_store.hpp"
#include "fakes/fake_environment.hpp"
#include "fakes/vault_service_fixture.hpp"
#include "platform/recording_reply_sink.hpp"

namespace quillora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MapEnvironment;
using testing::StartupAppHandle;
using testing::VaultServiceFixture;

// Records what is asked for and keeps the shell's handler in the open, so a test can call it as if
// the key had been pressed.
class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit FakeGlobalShortcuts(Handler handler) : handler(std::move(handler)) {}
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut) override {
    // Recorded before the refusal is looked at, so a refused attempt is listed too.
    registered.push_back(shortcut);
    if (refusal) return std::unexpected(*refusal);
    return {};
  }

  Handler handler;
  std::vector<Shortcut> registered;
  std::optional<std::string> refusal;
};

// Builds a shell whose services are all under the test's control. The service lambdas capture
// this, so a Startup must not move, and shell comes last so that it is built after and destroyed
// before what they use. The failure switches are read when setup calls the services, so they have
// to be set before setup_app().
struct Startup {
  std::shared_ptr<VaultServiceFixture> vault = std::make_shared<VaultServiceFixture>();
  std::shared_ptr<MapEnvironment> environment =
      std::make_shared<MapEnvironment>(MapEnvironment{{"XDG_DATA_HOME", "/home/ana/.data"}});
  std::optional<AppError> compose_failure;
  std::optional<std::string> shortcut_refusal;
  bool shortcuts_unavailable = false;
  std::vector<std::filesystem::path> composed_for;
  // Non-owning: the object itself is handed over to the shell. It stays null when setup stops
  // before the shortcut service is made or when none is available.
  FakeGlobalShortcuts* shortcuts = nullptr;
  std::vector<std::string> error_lines;
  int after_loop_calls = 0;
  StartupAppHandle app;
  ProgramShell shell{StartupServices{
      .environment = environment,
      .compose = [this](const std::filesystem::path& data_dir, AppHandle&) -> Result<ComposedApp> {
        // Noted before a possible failure, so composed_for also lists attempts that did not
        // succeed.
        composed_for.push_back(data_dir);
        if (compose_failure) return std::unexpected(*compose_failure);
        auto state = std::make_shared<AppState>();
        // The aliasing constructor points at the service inside the fixture while sharing
        // ownership of the whole fixture, so the fixture lives as long as the state does.
        state->vault_service = std::shared_ptr<VaultService>(vault, &vault->service);
        state->app_settings =
            std::make_shared<AppSettingsService>(std::make_shared<testing::FakeAppSettingsStore>(), AppSettings{});
        return ComposedApp{state, [this] { ++after_loop_calls; }};
      },
      .make_global_shortcuts = [this](GlobalShortcuts::Handler handler) -> std::unique_ptr<GlobalShortcuts> {
        if (shortcuts_unavailable) return nullptr;
        auto made = std::make_unique<FakeGlobalShortcuts>(std::move(handler));
        made->refusal = shortcut_refusal;
        shortcuts = made.get();
        return made;
      },
      .print_error_line = [this](std::string_view line) { error_lines.emplace_back(line); },
  }};

  Startup() { app.add_window("main"); }

  // Calls get_vault_status through the shell's dispatcher and gives its answer.
  std::string vault_status() {
    // The inner block destroys the local responder before the queued job runs, so the job's answer
    // cannot depend on that object. Zero answers and two answers both give the fallback text,
    // which then fails the caller's match.
    auto sink = std::make_shared<testing::RecordingReplySink>();
    CommandCall call{"get_vault_status", SecretString("{}"), "main"};
    {
      CommandResponder responder(sink, 1);
      EXPECT_TRUE(shell.dispatcher()->handle(call, responder, app));
    }
    app.run_jobs();
    app.run_posted();
    const auto answers = sink->answers();
    return answers.size() == 1 ? answers[0].json : "no single answer";
  }
};

TEST(ProgramShell, SetupComposesInTheDataFolderBuildsSpotlightHiddenAndCentredAndRegistersTheShortcut) {
  Startup startup;
  // The dispatcher exists before setup and already answers, with an error, since no state has been
  // composed yet.
  EXPECT_THAT(startup.vault_status(), ::testing::HasSubstr("state not managed"));

  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  EXPECT_THAT(startup.composed_for, ElementsAre("/home/ana/.data/com.quillora.desktop"));
  // No "show spotlight" entry appears: the window is made and centred but left hidden until the
  // shortcut is used.
  EXPECT_THAT(startup.app.log(), ElementsAre("create spotlight", "center spotlight"));
  ASSERT_EQ(startup.app.created().size(), 1u);
  EXPECT_EQ(startup.app.created()[0].title, "Quillora Spotlight");
  EXPECT_FALSE(startup.app.created()[0].visible);
  ASSERT_NE(startup.shortcuts, nullptr);
  EXPECT_THAT(startup.shortcuts->registered, ElementsAre(spotlight_shortcut()));
  EXPECT_THAT(startup.error_lines, IsEmpty());
  // The program starts locked; the dispatcher now serves the composed state.
  EXPECT_THAT(startup.vault_status(), ::testing::HasSubstr(R"("state":"notInitialized")"));
}

TEST(ProgramShell, EachStartUpFailureEndsSetupWithItsText) {
  struct Case {
    const char* what;
    std::function<void(Startup&)> arrange;
    std::string text;
    std::vector<std::string> window_log;
  };
  // The cases follow the order of setup, and window_log shows how far each one got: nothing for
  // the data folder cases, "create spotlight" alone when building fails, and both entries once
  // centring has been tried.
  const std::vector<Case> cases = {
      {"no data folder can be named", [](Startup& s) { s.environment->values.clear(); }, "storage operation failed", {}},
      {"the data folder cannot be created",
       [](Startup& s) { s.compose_failure = AppError(AppErrorKind::StorageFailure); },
       "storage operation failed",
       {}},
      {"spotlight cannot be built", [](Startup& s) { s.app.fail("create"); }, "no window for you",
       {"create spotlight"}},
      {"spotlight cannot be centred", [](Startup& s) { s.app.fail("center"); }, "center failed",
       {"create spotlight", "center spotlight"}},
      {"the shortcut service cannot start", [](Startup& s) { s.shortcuts_unavailable = true; },
       "the global-shortcut service could not be started",
       {"create spotlight", "center spotlight"}},
  };
  for (const auto& c : cases) {
    // A new Startup for each case keeps one arranged failure from carrying over into the next.
    Startup startup;
    c.arrange(startup);
    const auto setup = startup.shell.setup_app(startup.app);
    ASSERT_FALSE(setup) << c.what;
    EXPECT_EQ(setup.error(), c.text) << c.what;
    EXPECT_EQ(startup.app.log(), c.window_log) << c.what;
    EXPECT_THAT(startup.error_lines, IsEmpty()) << c.what;
  }
}

TEST(ProgramShell, AShortcutThatCannotBeRegisteredPrintsOneLineAndStartUpGoesOn) {
  Startup startup;
  startup.shortcut_refusal = "the key combination <Ctrl><Shift>space is already taken";
  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  // The refusal text is added to a fixed prefix that names the shortcut. The setup has succeeded
  // all the same, and the vault status is served below.
  EXPECT_THAT(startup.error_lines,
              ElementsAre("Quillora could not register Ctrl+Shift+Space as a global shortcut: "
                          "the key combination <Ctrl><Shift>space is already taken"));
  EXPECT_THAT(startup.vault_status(), ::testing::HasSubstr(R"("state":"notInitialized")"));
}

TEST(ProgramShell, TheShortcutOpensSpotlightUntilTheWayOutBegins) {
  Startup startup;
  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  startup.app.clear_log();

  // The time of the key press travels with the UserAction: 4242 goes in here and comes back in the
  // show and focus entries, while centring carries no time.
  startup.shortcuts->handler(spotlight_shortcut(), ShortcutState::Pressed, UserAction{.display_time = 4242});
  EXPECT_THAT(startup.app.log(), ElementsAre("center spotlight", "show spotlight at 4242", "focus spotlight at 4242",
                                             "emit quillora://spotlight-open null"));

  startup.shell.on_window_close_requested("main");
  startup.app.clear_log();
  // The locking job is still queued at this point, so it is the start of the way out that silences
  // the shortcut, not the finished lock.
  startup.shortcuts->handler(spotlight_shortcut(), ShortcutState::Pressed, UserAction{.display_time = 4243});
  EXPECT_THAT(startup.app.log(), IsEmpty()) << "spotlight stays hidden while the vault is being locked";
}

TEST(ProgramShell, ClosingMainLocksTheComposedVaultWithOneBackup) {
  Startup startup;
  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  startup.vault->create_unlocked();

  startup.shell.on_window_close_requested("spotlight");
  EXPECT_EQ(startup.app.pending_jobs(), 0u);
  startup.shell.on_window_close_requested("main");
  startup.app.run_jobs();
  startup.app.run_posted();
  EXPECT_EQ(startup.vault->service.get_vault_status()->state, VaultState::Locked);
  EXPECT_EQ(startup.vault->folder->backups.size(), 1u);
  EXPECT_FALSE(startup.app.has_window("spotlight"));

  // Passes on to the callback that compose returned along with the state, which is what the
  // counter records.
  startup.shell.after_main_loop();
  EXPECT_EQ(startup.after_loop_calls, 1);
}

TEST(ProgramShell, TheSessionEndClosesMainTheSameWay) {
  Startup startup;
  startup.shell.on_session_end();  // before setup: nothing composed, nothing to do
  EXPECT_THAT(startup.app.log(), IsEmpty());

  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  startup.vault->create_unlocked();
  // The call made before setup must not have used up the one way out, or this one would neither
  // lock the vault nor close main.
  startup.shell.on_session_end();
  startup.app.run_jobs();
  startup.app.run_posted();
  EXPECT_FALSE(startup.app.has_window("main"));
  EXPECT_FALSE(startup.app.has_window("spotlight"));
  EXPECT_EQ(startup.vault->folder->backups.size(), 1u);
}

// The page that held the inactivity lock and the lock button is gone with its web process.
TEST(ProgramShell, AnEndedWebProcessHidesSpotlightAndLocksTheVaultAsTheLockCommandOnAnUrgentJobThenReloadsThePages) {
  Startup startup;
  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  startup.vault->create_unlocked();
  startup.vault->watcher->start("/data/vault.quillora");
  startup.app.clear_log();

  // The reload is written to the same log as the window calls, so its place relative to the lock
  // can be checked.
  startup.shell.on_web_process_ended(startup.app, [&] { startup.app.record("reload pages"); });
  // Nothing was locked on the calling (main) thread; spotlight went at once.
  EXPECT_THAT(startup.app.log(), ElementsAre("hide spotlight", "spawn urgent job"));
  EXPECT_EQ(startup.vault->service.get_vault_status()->state, VaultState::Unlocked);

  startup.app.run_jobs();
  EXPECT_EQ(startup.vault->service.get_vault_status()->state, VaultState::Locked);
  EXPECT_EQ(startup.vault->folder->backups.size(), 1u);
  EXPECT_FALSE(startup.vault->watcher->running());
  // Locking this way also drops a clipboard copy that is still pending, exactly once.
  EXPECT_EQ(startup.vault->clipboard->count("clear_pending_copy"), 1);
  // The reload is there after run_jobs() alone, without run_posted(), so it does not wait in the
  // queue of posted work.
  EXPECT_THAT(startup.app.log(), ElementsAre("hide spotlight", "spawn urgent job", "reload pages"))
      << "the pages come back once locked";
}

TEST(ProgramShell, AnEndedWebProcessBeforeSetupOrOnTheWayOutLocksNothing) {
  {
    Startup startup;
    // With no vault composed there is no job to wait for, so the reload happens within this call.
    startup.shell.on_web_process_ended(startup.app, [&] { startup.app.record("reload pages"); });
    EXPECT_THAT(startup.app.log(), ElementsAre("hide spotlight", "reload pages")) << "before setup there is no vault to lock";
  }
  {
    Startup startup;
    ASSERT_TRUE(startup.shell.setup_app(startup.app));
    startup.vault->create_unlocked();
    startup.shell.on_window_close_requested("main");
    // Clears the entries made by the close itself, so a second hide, a second job or a reload
    // would stand out.
    startup.app.clear_log();
    startup.shell.on_web_process_ended(startup.app, [&] { startup.app.record("reload pages"); });
    EXPECT_THAT(startup.app.log(), IsEmpty()) << "the way out locks the vault and needs no page";
  }
}

TEST(ProgramShell, AFatalFailureWhileLockingAfterAnEndedWebProcessStillReloadsThePages) {
  Startup startup;
  ASSERT_TRUE(startup.shell.setup_app(startup.app));
  startup.vault->create_unlocked();
  // Makes the lock fail with an exception in its backup step, on the job. The job has to contain
  // it and still call the reload, or the windows would be left without their pages.
  startup.vault->backups->throw_once("write_backup");
  bool reloaded = false;
  startup.shell.on_web_process_ended(startup.app, [&] { reloaded = true; });
  startup.app.run_jobs();
  EXPECT_TRUE(reloaded);
}

}  // namespace
}  // namespace quillora
