/*
 * Tests WindowsHelloService with scripted consent and a fake protector, then with the real ones
 * cut off from their buses. The service keeps its state in one file: the vault's id, the sealed
 * key material and the number of uses since the master password was last given. Tests therefore
 * act through the service and check the file, the recorded prompts and the count of seals. The
 * later tests look at the state lock: who holds it during a prompt, what an exception does to it,
 * and what a waiting store must check.
 */
#include "infrastructure/windows_hello/windows_hello_service.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "infrastructure/result_code.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/windows_hello/fake_unlock_material_protector.hpp"
#include "infrastructure/windows_hello/hello_state.hpp"
#include "infrastructure/windows_hello/polkit_consent_verifier.hpp"
#include "infrastructure/windows_hello/recording_consent_verifier.hpp"
#include "infrastructure/windows_hello/secret_service_protector.hpp"

namespace quillora {
namespace {

using testing::code_of;
using testing::FakeUnlockMaterialProtector;
using testing::RecordingConsentVerifier;
using testing::TempFolder;
using testing::write_file;

using Flags = std::array<bool, 3>;  // supported, enabled, masterPasswordRequired

constexpr std::string_view kUnlockPrompt = "Confirma tu identidad para desbloquear Quillora";

Uuid vault_id(std::uint8_t seed) {
  Uuid id;
  id.bytes.fill(seed);
  return id;
}

// The salt's bytes are one above the key's, so a swap of the two would show: seed 7 gives 32 bytes
// of 7 and 16 bytes of 8. Seed 255 wraps to a salt of zeros.
VaultKeyMaterial key_material(std::uint8_t seed) {
  VaultKeyMaterial key;
  key.key.assign(32, seed);
  key.salt.assign(16, static_cast<std::uint8_t>(seed + 1));
  key.memory_cost_kib = 8192;
  key.iterations = 1;
  key.parallelism = 1;
  return key;
}

class WindowsHelloServiceTest : public ::testing::Test {
 protected:
  std::filesystem::path state_path() const { return folder_ / kWindowsHelloStateFileName; }

  // A failed status has already failed the test at the EXPECT. The all-false value returned then
  // only avoids reading an absent result.
  Flags flags() {
    const auto status = service_.status();
    EXPECT_TRUE(status);
    if (!status) return {};
    return {status->supported, status->enabled, status->master_password_required};
  }
  // A missing or unreadable state gives -1, which keeps "no state" apart from a real count of 0.
  int count_on_disk() const {
    const auto state = read_hello_state(state_path());
    return state ? state->hello_uses_since_master : -1;
  }
  // Goes through enable so that the sealed material is genuine, then rewrites only the count. The
  // enable records one prompt and makes one seal, which tests that count either have to include.
  void write_state_with_count(std::uint8_t count) {
    ASSERT_TRUE(service_.enable(vault_id(1), key_material(1)));
    auto state = read_hello_state(state_path());
    ASSERT_TRUE(state);
    state->hello_uses_since_master = count;
    ASSERT_TRUE(write_hello_state(state_path(), *state));
  }

  TempFolder folder_;
  std::shared_ptr<RecordingConsentVerifier> consent_ = std::make_shared<RecordingConsentVerifier>();
  std::shared_ptr<FakeUnlockMaterialProtector> protector_ = std::make_shared<FakeUnlockMaterialProtector>();
  // Declared last because members are built in order: the service needs the folder's path, the
  // consent and the protector to exist already.
  WindowsHelloService service_{state_path(), consent_, protector_};
};

TEST_F(WindowsHelloServiceTest, StatusFollowsAvailabilityAndTheFile) {
  EXPECT_EQ(flags(), (Flags{true, false, false}));
  ASSERT_TRUE(service_.enable(vault_id(1), key_material(1)));
  EXPECT_EQ(flags(), (Flags{true, true, false}));
  // Nine uses are the limit, so the master password is now due although quick unlock is still
  // enabled.
  write_state_with_count(9);
  EXPECT_EQ(flags(), (Flags{true, true, true}));
  // A count far past the limit is still "due", so the limit is a threshold and not an exact match.
  write_state_with_count(200);
  EXPECT_EQ(flags(), (Flags{true, true, true}));
  consent_->available = false;
  // Without consent available the feature reads as off, yet the third flag still follows the count
  // of 200 left in the file.
  EXPECT_EQ(flags(), (Flags{false, false, true}));
  consent_->available = true;
  // JSON cut off in the middle makes status answer "not enabled", not an error.
  write_file(state_path(), "{\"vaultId\":");
  EXPECT_EQ(flags(), (Flags{true, false, false}));
  // Failing to find out is different from finding it unavailable: the error is passed on instead
  // of becoming supported = false.
  consent_->fail("check_available", AppError(AppErrorKind::WindowsHelloUnavailable));
  EXPECT_EQ(code_of(service_.status()), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_EQ(consent_->recorded_prompts().size(), 3u);  // the three enables; status never prompts
}

TEST_F(WindowsHelloServiceTest, EnableAsksWithItsOwnTextAndStoresTheMaterialWithCountZero) {
  ASSERT_TRUE(service_.enable(vault_id(0xAB), key_material(7)));
  EXPECT_EQ(consent_->recorded_prompts(), std::vector<std::string>{std::string(kEnableWindowsHelloPrompt)});
  const auto state = read_hello_state(state_path());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->vault_id, "abababab-abab-abab-abab-abababababab");
  EXPECT_EQ(state->hello_uses_since_master, 0);
  const auto stored = service_.load_unlock_material();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->vault_id, vault_id(0xAB));
  EXPECT_EQ(stored->key.key, key_material(7).key);
  EXPECT_EQ(stored->key.salt, key_material(7).salt);

  // Enabling for another vault replaces the state, whatever its count.
  write_state_with_count(5);
  ASSERT_TRUE(service_.enable(vault_id(0xCD), key_material(8)));
  EXPECT_EQ(count_on_disk(), 0);
  EXPECT_EQ(service_.load_unlock_material()->vault_id, vault_id(0xCD));
}

TEST_F(WindowsHelloServiceTest, ARefusedOrFailedConsentWritesNothing) {
  for (const auto kind : {AppErrorKind::WindowsHelloFailed, AppErrorKind::WindowsHelloUnavailable}) {
    consent_->fail("request_consent", kind);
    EXPECT_EQ(code_of(service_.enable(vault_id(1), key_material(1))), AppError(kind).code());
    EXPECT_FALSE(std::filesystem::exists(state_path()));
  }
  // No seal was made in either round, so consent is asked before the key material is handled.
  EXPECT_EQ(protector_->count("protect"), 0);
}

// A lock cancels a prompt nobody answers: the operation fails as a refused consent, changes nothing,
// and lets the state go for the next one.
TEST_F(WindowsHelloServiceTest, ACancelledPromptFailsItsOperationAndFreesTheState) {
  // The two operations that prompt. verify_user needs a state with a count to leave alone, while
  // enable starts without a file, so that any file found afterwards would be its own.
  const struct {
    const char* what;
    bool state_before;
    std::function<Result<void>(WindowsHelloService&)> run;
  } cases[] = {
      {"verify_user", true, [](WindowsHelloService& s) { return s.verify_user(kUnlockPrompt); }},
      {"enable", false, [](WindowsHelloService& s) { return s.enable(vault_id(2), key_material(2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(state_path());
    if (c.state_before) {
      ASSERT_NO_FATAL_FAILURE(write_state_with_count(3));
    }
    // Set after the state is written, because the enable inside write_state_with_count needs its
    // own prompt granted.
    consent_->unanswered.leave_unanswered();
    auto waiting = std::async(std::launch::async, [&] { return c.run(service_); });
    // Waits until the prompt is really open, so that the cancel below meets a waiting prompt and
    // does not run ahead of it.
    ASSERT_TRUE(consent_->unanswered.wait_for_waiting());

    service_.cancel_pending_consent();
    const bool ended = waiting.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    // The destructor of a future from std::async waits for its task, so leaving through the ASSERT
    // with the prompt still open would hang the test.
    if (!ended) consent_->cancel_pending();  // so that the test ends
    ASSERT_TRUE(ended) << "the prompt outlived the cancel";
    EXPECT_EQ(code_of(waiting.get()), "WINDOWS_HELLO_FAILED");
    EXPECT_EQ(count_on_disk(), c.state_before ? 3 : -1) << "nothing counted or written";
    // The store takes the same state lock as the cancelled operation, so finishing within a second
    // shows that the lock is free.
    auto next = std::async(std::launch::async, [&] { return service_.store_unlock_material(vault_id(1), key_material(1)); });
    EXPECT_EQ(next.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "the state lock was let go";
  }
}

TEST_F(WindowsHelloServiceTest, NineVerificationsPassAndTheTenthAsksForTheMasterPassword) {
  ASSERT_TRUE(service_.enable(vault_id(1), key_material(1)));
  for (int use = 1; use <= 9; ++use) {
    ASSERT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "ok") << use;
    // The count is written to the file after each success, so a restart between uses would not
    // reset it.
    EXPECT_EQ(count_on_disk(), use);
  }
  EXPECT_EQ(flags(), (Flags{true, true, true}));
  // Taken after nine granted uses. The tenth must be refused without a prompt: asking the person
  // first and then demanding the master password would waste their answer.
  const auto prompts_before = consent_->recorded_prompts().size();
  EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "MASTER_PASSWORD_REMINDER_REQUIRED");
  EXPECT_EQ(consent_->recorded_prompts().size(), prompts_before);
  EXPECT_EQ(consent_->recorded_prompts().back(), kUnlockPrompt);
  EXPECT_EQ(count_on_disk(), 9);

  // Storing material is what resets the count, from 9 to 0. It also replaces the key, as the last
  // line of the test checks, and quick unlock then works again with one more prompt.
  ASSERT_TRUE(service_.store_unlock_material(vault_id(1), key_material(2)));
  EXPECT_EQ(count_on_disk(), 0);
  EXPECT_EQ(flags(), (Flags{true, true, false}));
  EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "ok");
  EXPECT_EQ(consent_->recorded_prompts().size(), prompts_before + 1);
  EXPECT_EQ(service_.load_unlock_material()->key.key, key_material(2).key);
}

TEST_F(WindowsHelloServiceTest, AFailedVerificationKeepsTheCount) {
  write_state_with_count(4);
  consent_->fail("request_consent", AppError(AppErrorKind::WindowsHelloFailed));
  EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "WINDOWS_HELLO_FAILED");
  EXPECT_EQ(count_on_disk(), 4);
}

TEST_F(WindowsHelloServiceTest, WithoutAStateFile) {
  EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_EQ(code_of(service_.load_unlock_material()), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_EQ(code_of(service_.disable()), "ok");
  // With no file, quick unlock is off, and the store succeeds by doing nothing. Writing here would
  // turn the feature on without the person's consent.
  EXPECT_EQ(code_of(service_.store_unlock_material(vault_id(1), key_material(1))), "ok");
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  EXPECT_TRUE(consent_->recorded_prompts().empty());
  EXPECT_EQ(protector_->count("protect"), 0);
}

TEST_F(WindowsHelloServiceTest, StoreReplacesADamagedStateAndDisableRemovesIt) {
  // A damaged file still counts as quick unlock being on: verifying fails, but a store replaces
  // the file with good state. Only an absent file makes the store do nothing.
  write_file(state_path(), "damaged");
  EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "WINDOWS_HELLO_UNAVAILABLE");
  ASSERT_TRUE(service_.store_unlock_material(vault_id(3), key_material(3)));
  EXPECT_EQ(count_on_disk(), 0);
  EXPECT_EQ(service_.load_unlock_material()->vault_id, vault_id(3));
  ASSERT_TRUE(service_.disable());
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  EXPECT_EQ(flags(), (Flags{true, false, false}));
}

TEST_F(WindowsHelloServiceTest, DisableDiscardsTheSealsKeyAfterTheStateFile) {
  // All four mixes of state file and keyring answer. A keyring failure is reported only when there
  // was a state to turn off; with none, disable answers "ok" in both cases.
  struct Case {
    bool with_state;
    bool keyring_answers;
    const char* answer;
  };
  for (const Case& c : {Case{true, true, "ok"}, Case{true, false, "WINDOWS_HELLO_UNAVAILABLE"},
                        Case{false, true, "ok"}, Case{false, false, "ok"}}) {
    SCOPED_TRACE(::testing::Message() << "state " << c.with_state << ", keyring " << c.keyring_answers);
    if (c.with_state) {
      ASSERT_TRUE(service_.enable(vault_id(1), key_material(1)));
    }
    if (!c.keyring_answers) protector_->fail("discard_key", AppError(AppErrorKind::WindowsHelloUnavailable));
    // Read just before the call, since the fake's count grows over the four rounds. The key's
    // removal is tried once each time, even without a state file.
    const int discards = protector_->count("discard_key");
    EXPECT_EQ(code_of(service_.disable()), c.answer);
    EXPECT_EQ(protector_->count("discard_key"), discards + 1);
    EXPECT_FALSE(std::filesystem::exists(state_path())) << "the feature is off whatever the keyring says";
    protector_->clear_failure("discard_key");
  }
}

TEST_F(WindowsHelloServiceTest, APoisonedLockAnswersSessionUnavailable) {
  ASSERT_TRUE(service_.enable(vault_id(1), key_material(1)));
  // The exception leaves verify_user while it holds the state lock, and that marks the lock as
  // poisoned for good. Later calls that need it answer an error instead of working on state that
  // may be half changed.
  consent_->throw_once("request_consent");
  EXPECT_ANY_THROW((void)service_.verify_user(kUnlockPrompt));
  EXPECT_EQ(code_of(service_.enable(vault_id(1), key_material(1))), "SESSION_UNAVAILABLE");
  EXPECT_EQ(code_of(service_.disable()), "SESSION_UNAVAILABLE");
  EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "SESSION_UNAVAILABLE");
  EXPECT_EQ(code_of(service_.load_unlock_material()), "SESSION_UNAVAILABLE");
  EXPECT_EQ(code_of(service_.store_unlock_material(vault_id(1), key_material(1))), "SESSION_UNAVAILABLE");
  EXPECT_EQ(flags(), (Flags{true, true, false}));  // status takes no lock
}

// A store waiting for the state lock must look for the file once it has the lock: a disable that
// got the lock first has removed it, and the store must not write it back.
TEST_F(WindowsHelloServiceTest, StoreNeverUndoesADisableThatCameFirst) {
  ASSERT_TRUE(service_.enable(vault_id(1), key_material(1)));
  std::mutex mutex;
  std::condition_variable changed;
  bool prompt_open = false;
  bool release_prompt = false;
  // The prompt ends in failure so that verify_user writes no count afterwards. A file present at
  // the end could then come only from the store.
  consent_->fail("request_consent", AppError(AppErrorKind::WindowsHelloFailed));
  // Runs inside the prompt: it announces that the prompt is open, then holds it there until
  // released. It captures locals by reference, so both threads are joined before the test returns.
  consent_->on_call("request_consent", [&] {
    std::unique_lock lock(mutex);
    prompt_open = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release_prompt; });
  });
  // An open prompt holds the state lock while the store waits for it.
  std::thread verifying([&] { EXPECT_EQ(code_of(service_.verify_user(kUnlockPrompt)), "WINDOWS_HELLO_FAILED"); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return prompt_open; });
  }
  std::thread storing([&] { EXPECT_EQ(code_of(service_.store_unlock_material(vault_id(2), key_material(2))), "ok"); });
  // Gives the store time to start and block on the state lock. A look at the file taken before
  // getting the lock would still find it there.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Removed by hand because disable() would itself wait for the lock that the open prompt holds.
  std::filesystem::remove(state_path());  // what the disable ahead of the store in the queue does
  {
    std::lock_guard lock(mutex);
    release_prompt = true;
  }
  changed.notify_all();
  verifying.join();
  storing.join();
  EXPECT_FALSE(std::filesystem::exists(state_path()));
  EXPECT_EQ(protector_->count("protect"), 1);  // the enable's only
}

TEST(WindowsHelloOnThisDesktop, WithoutPolkitQuickUnlockIsUnsupported) {
  TempFolder folder;
  // A socket path in a new, empty folder, where nothing listens, so that connecting to the bus
  // fails on machines with polkit too.
  const auto bus = "unix:path=" + (folder / "no-bus").string();
  WindowsHelloService service(folder / kWindowsHelloStateFileName, std::make_shared<PolkitConsentVerifier>(bus),
                              std::make_shared<FakeUnlockMaterialProtector>());
  // An unreachable bus is an answer, not an error: status succeeds and says unsupported. Enabling
  // is what fails, although this protector could have sealed.
  const auto status = service.status();
  ASSERT_TRUE(status);
  EXPECT_EQ((Flags{status->supported, status->enabled, status->master_password_required}), (Flags{false, false, false}));
  EXPECT_EQ(code_of(service.enable(vault_id(1), key_material(1))), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_FALSE(std::filesystem::exists(folder / kWindowsHelloStateFileName));
}

TEST(WindowsHelloOnThisDesktop, WithoutAKeyringEnablingIsUnavailable) {
  TempFolder folder;
  // No session bus, so no Secret Service: nothing else in this program touches that bus.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
  auto protector = std::make_shared<SecretServiceProtector>(folder.path());
  WindowsHelloService service(folder / kWindowsHelloStateFileName, std::make_shared<RecordingConsentVerifier>(),
                              protector);
  // Consent is granted here, so the failure comes from the protector, and no state file is left
  // behind without a key.
  EXPECT_EQ(code_of(service.enable(vault_id(1), key_material(1))), "WINDOWS_HELLO_UNAVAILABLE");
  EXPECT_FALSE(std::filesystem::exists(folder / kWindowsHelloStateFileName));
  EXPECT_EQ(code_of(protector->unprotect(FakeUnlockMaterialProtector::seal("x"))), "WINDOWS_HELLO_UNAVAILABLE");
}

}  // namespace
}  // namespace quillora
