/*
 * Exercises the way out of the program: a close of main or a session end hides spotlight, locks
 * the vault on an urgent job, and then destroys spotlight on the main thread. Most tests use an
 * app that holds jobs until run_jobs() and posted work until run_posted(), so each stage can be
 * inspected before the next one runs. The last test uses real job threads to bring the session
 * lock and the main thread into contention.
 */
#include "bootstrap/exit_sequence.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <stdexcept>

#include "bootstrap/startup_app_handle.hpp"
#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StartupAppHandle;
using testing::VaultServiceFixture;

// Declaration order matters: exit is given app and a lambda that uses vault, so both are built
// before it and destroyed after it. The lambda captures this, so a Program has to stay where it
// was built.
struct Program {
  std::shared_ptr<VaultServiceFixture> vault = std::make_shared<VaultServiceFixture>();
  StartupAppHandle app;
  ExitSequence exit{app, [this] {
                      app.record("lock_on_exit");
                      vault->service.lock_on_exit();
                    }};

  explicit Program(bool threaded_jobs = false) : app(threaded_jobs) {
    app.add_window("main");
    app.add_window("spotlight");
  }
  std::size_t backups() const {
    // With threaded jobs the backup may be written on another thread, so the list is read under
    // the folder's own mutex.
    std::lock_guard lock(vault->folder->mutex);
    return vault->folder->backups.size();
  }
  VaultState state() { return vault->service.get_vault_status()->state; }
};

TEST(ExitSequence, ClosingMainLocksOnAnUrgentJobThenDestroysSpotlight) {
  Program program;
  program.vault->create_unlocked();
  program.vault->watcher->start("/data/vault.quillora");

  program.exit.on_close_requested("main");
  // Nothing was locked on the calling (main) thread.
  EXPECT_THAT(program.app.log(), ElementsAre("hide spotlight", "spawn urgent job"));
  EXPECT_EQ(program.state(), VaultState::Unlocked);
  EXPECT_TRUE(program.exit.closing());

  program.app.run_jobs();
  EXPECT_EQ(program.state(), VaultState::Locked);
  EXPECT_EQ(program.backups(), 1u);
  EXPECT_FALSE(program.vault->watcher->running());
  EXPECT_THAT(program.app.log(), ElementsAre("hide spotlight", "spawn urgent job", "lock_on_exit"))
      << "spotlight goes only once the lock has finished, on the main thread";

  program.app.run_posted();
  EXPECT_THAT(program.app.log(), ElementsAre("hide spotlight", "spawn urgent job", "lock_on_exit", "destroy spotlight"));
  EXPECT_FALSE(program.app.has_window("spotlight"));
}

TEST(ExitSequence, ALockedVaultGetsNoBackup) {
  Program program;
  program.vault->create_unlocked();
  ASSERT_TRUE(program.vault->service.lock_vault());
  // Counted after the explicit lock, so a backup made by that lock is not held against the exit.
  const auto before = program.backups();

  program.exit.on_close_requested("main");
  program.app.run_jobs();
  program.app.run_posted();
  EXPECT_EQ(program.backups(), before);
  EXPECT_FALSE(program.app.has_window("spotlight"));
}

TEST(ExitSequence, OnlyTheFirstCloseOfMainCounts) {
  Program program;
  program.vault->create_unlocked();

  program.exit.on_close_requested("spotlight");
  program.exit.on_close_requested("other");
  EXPECT_THAT(program.app.log(), IsEmpty()) << "closing another window locks nothing";
  EXPECT_FALSE(program.exit.closing());

  program.exit.on_close_requested("main");
  program.exit.on_close_requested("main");
  program.exit.on_session_end();
  // Two closes of main and a session end leave one job queued; the later calls add none, which is
  // why a single backup is made below.
  EXPECT_EQ(program.app.pending_jobs(), 1u);
  program.app.run_jobs();
  program.app.run_posted();
  EXPECT_EQ(program.backups(), 1u);
}

TEST(ExitSequence, TheSessionEndTakesTheSamePathAndClosesMain) {
  Program program;
  program.vault->create_unlocked();

  program.exit.on_session_end();
  // The session end destroys main itself, straight after spawning the job and before the vault is
  // locked. The close path logs no such entry for main.
  EXPECT_THAT(program.app.log(), ElementsAre("hide spotlight", "spawn urgent job", "destroy main"));
  program.app.run_jobs();
  program.app.run_posted();
  EXPECT_THAT(program.app.log(),
              ElementsAre("hide spotlight", "spawn urgent job", "destroy main", "lock_on_exit", "destroy spotlight"));
  EXPECT_EQ(program.backups(), 1u);
  EXPECT_EQ(program.state(), VaultState::Locked);

  // The window's own close request that may follow changes nothing.
  program.exit.on_close_requested("main");
  EXPECT_EQ(program.app.pending_jobs(), 0u);
}

TEST(ExitSequence, AFatalFailureWhileLockingStillEndsTheProgram) {
  StartupAppHandle app;
  app.add_window("spotlight");
  // The exception leaves the lock callback inside the job. Spotlight must still be destroyed
  // afterwards, because its removal is the last step of the way out.
  ExitSequence exit(app, [] { throw std::runtime_error("the random source failed"); });
  exit.on_close_requested("main");
  app.run_jobs();
  app.run_posted();
  EXPECT_FALSE(app.has_window("spotlight"));
}

// A command's job holds the session lock (here while it saves) and waits for the main thread when
// `main` is closed. Locking on the main thread would wait for that job forever; the close must leave
// the main thread serving, and lock once the job is done.
TEST(ExitSequence, ClosingWhileAJobHoldsTheSessionLockAndWaitsForTheMainThreadDoesNotDeadlock) {
  Program program(/*threaded_jobs=*/true);
  program.vault->create_unlocked();

  std::promise<void> job_holds_lock;
  // The hook runs in the middle of create_folder, on the job's thread, and stays there until the
  // main thread has run the posted closure. A promise accepts one value, so a second run of this
  // hook would throw.
  program.vault->repository->on_call("save", [&] {
    job_holds_lock.set_value();
    std::promise<void> served;
    program.app.post_to_main([&] {
      program.app.record("main thread served the job");
      served.set_value();
    });
    served.get_future().wait();
  });
  program.app.spawn_blocking([&] { (void)program.vault->service.create_folder("Trabajo"); });
  // Without this wait the close could come before the job has taken the lock, and the contended
  // case would not be tested.
  job_holds_lock.get_future().wait();

  program.exit.on_close_requested("main");  // returns at once: nothing here waits for the lock
  ASSERT_TRUE(program.app.serve_main_until([&] { return !program.app.has_window("spotlight"); }))
      << "the program never finished closing";

  const auto log = program.app.log();
  // Gives the position of the first match, or log.size() when the entry is missing, so a job that
  // was never served would fail the comparison below.
  const auto at = [&](const std::string& entry) { return std::find(log.begin(), log.end(), entry) - log.begin(); };
  EXPECT_LT(at("main thread served the job"), at("destroy spotlight"));
  EXPECT_EQ(program.state(), VaultState::Locked);
  EXPECT_EQ(program.backups(), 1u);
  EXPECT_EQ(program.vault->saved_vault().folders.size(), 1u) << "the job's change was kept, then locked";
}

}  // namespace
}  // namespace quillora
