/*
 * Drives the vault service's settings, sharing-window and share-text calls against fakes whose
 * clocks, call counts and failures the tests control. A test makes or seeds a vault, calls the
 * service, then compares the returned view with the vault read back through saved_vault and with
 * the fakes' counters. Sharing has a fixed order: the flag must be on before begin_share_session,
 * and a window must be open before copy_credential_share_text. A fake told to fail keeps failing
 * until clear_failure, so one failure can cover several calls.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "application/use_cases/seeded_vault.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::seed_vault;
using testing::VaultServiceFixture;

// Reads the error without checking that there is one, so it is only for results that are expected
// to have failed.
AppErrorKind error_of(const auto& result) { return result.error().kind(); }

constexpr const char* kPassword = VaultServiceFixture::kPassword;

TEST(VaultSettings, ANewVaultReportsItsDefaultsAndTheQuickUnlockState) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.get_vault_settings()), AppErrorKind::VaultLocked);
  const SessionInfo info = f.create_unlocked();
  // 45 lies inside the accepted 15 to 90, so it is reported as stored. The closing nullopt is the
  // expiry of a sharing window that has not been opened.
  EXPECT_EQ(*f.service.get_vault_settings(), (VaultSettingsView{false, 45, false, false, false, std::nullopt}));

  // Enabled on the fake port and not through the service, so a true in the view can only come from
  // asking the port.
  ASSERT_TRUE(f.windows_hello->enable(info.vault_id, VaultKeyMaterial{}));
  EXPECT_TRUE(f.service.get_vault_settings()->use_windows_hello);
  // Quick unlock is still enabled in the fake here, so the false below comes from the failed query
  // alone.
  f.windows_hello->fail("status", AppErrorKind::WindowsHelloUnavailable);
  EXPECT_FALSE(f.service.get_vault_settings()->use_windows_hello) << "a failed query reads as off, never as a failure";
}

// The stored values are seeded because set_clipboard_ttl would refuse 0, 5 and 300. Reading raises
// 0 and 5 to 15, lowers 300 to 90 and leaves 15, 45 and 90 as they are.
TEST(VaultSettings, StoredClipboardTimesOutsideTheRangeAreReportedClamped) {
  const struct {
    std::uint64_t stored;
    std::uint64_t reported;
  } cases[] = {{0, 15}, {5, 15}, {15, 15}, {45, 45}, {90, 90}, {300, 90}};
  for (const auto& c : cases) {
    VaultServiceFixture f;
    // A fatal assertion inside a helper only leaves the helper; this macro makes it end the test
    // too, before a half-seeded vault is read.
    ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) { v.settings.clipboard_ttl_seconds = c.stored; }));
    EXPECT_EQ(f.service.get_vault_settings()->clipboard_ttl_seconds, c.reported) << c.stored;
  }
}

TEST(VaultSettings, ClipboardTimeIsCheckedBeforeTheVaultAndSavedOnlyWhenItChanges) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.set_clipboard_ttl(14)), AppErrorKind::InvalidClipboardTtl) << "even when locked";
  f.create_unlocked();
  // 14 and 91 sit just outside the two ends, while 0 and UINT64_MAX are the extremes of the type.
  for (std::uint64_t refused : {std::uint64_t{0}, std::uint64_t{14}, std::uint64_t{91}, UINT64_MAX}) {
    EXPECT_EQ(error_of(f.service.set_clipboard_ttl(refused)), AppErrorKind::InvalidClipboardTtl) << refused;
  }
  // Creating the vault is not counted as a save either, so zero covers everything the test has
  // done so far.
  EXPECT_EQ(f.repository->count("save"), 0);

  for (std::uint64_t accepted : {std::uint64_t{15}, std::uint64_t{90}}) {
    // Moves the clock before each change, so updated_at can match only if this very save stamped
    // it.
    f.utc_clock->advance(1min);
    const auto view = f.service.set_clipboard_ttl(accepted);
    ASSERT_TRUE(view) << accepted;
    EXPECT_EQ(view->clipboard_ttl_seconds, accepted);
    EXPECT_EQ(f.saved_vault().settings.clipboard_ttl_seconds, accepted);
    EXPECT_EQ(f.saved_vault().updated_at, UtcInstant::now(*f.utc_clock));
  }

  // The loop above left 90 in the vault. The count and time taken here are the baseline for
  // setting 90 once more, and the extra minute would expose a fresh stamp.
  const int saves = f.repository->count("save");
  const UtcInstant saved_at = f.saved_vault().updated_at;
  f.utc_clock->advance(1min);
  EXPECT_EQ(f.service.set_clipboard_ttl(90)->clipboard_ttl_seconds, 90u);
  EXPECT_EQ(f.repository->count("save"), saves) << "the value already held writes nothing";
  EXPECT_EQ(f.saved_vault().updated_at, saved_at);
}

TEST(VaultSettings, AFailedSaveOfASettingPutsEverythingBack) {
  VaultServiceFixture f;
  f.create_unlocked();
  ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
  // The window is opened first because turning sharing off would end it; a turn-off that fails
  // must leave it running.
  ASSERT_TRUE(f.service.begin_share_session(kPassword));
  const VaultSettingsView before = *f.service.get_vault_settings();
  const SealedFile file_before = *f.folder->vault_file;
  // With a minute gone, a new updated_at left behind in memory by a failed change would differ
  // from the one in the file.
  f.utc_clock->advance(1min);

  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.set_clipboard_ttl(30)), AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.set_allow_credential_sharing(false)), AppErrorKind::StorageFailure);
  f.repository->clear_failure("save");
  // Saving works again at this point, so the next refusal comes from sealing.
  f.cipher->fail("seal", AppErrorKind::CryptoFailure);
  EXPECT_EQ(error_of(f.service.set_allow_credential_sharing(false)), AppErrorKind::CryptoFailure);
  f.cipher->clear_failure("seal");

  EXPECT_EQ(*f.service.get_vault_settings(), before) << "the flag, the time and the sharing window";
  EXPECT_EQ(*f.folder->vault_file, file_before);
  // The vault in memory equals the file: locking and unlocking shows the same settings and times.
  const Vault saved = f.saved_vault();
  // The newest backup after locking must open to the vault that was read from the file before it,
  // times included.
  ASSERT_TRUE(f.service.lock_vault());
  EXPECT_EQ(f.cipher->open_with_password(f.folder->backups.back().bytes, kPassword)->vault, saved);
}

TEST(SharingSession, OpensOnlyWhenSharingIsOnAndTheMasterPasswordFits) {
  VaultServiceFixture f;
  f.create_unlocked();
  EXPECT_EQ(error_of(f.service.begin_share_session(kPassword)), AppErrorKind::SharingDisabled)
      << "even with the right password";
  EXPECT_EQ(f.cipher->count("verify_password"), 0) << "no key derivation for a refused window";

  const auto on = f.service.set_allow_credential_sharing(true);
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->allow_credential_sharing);
  EXPECT_FALSE(on->share_session_active) << "turning sharing on opens no window";
  EXPECT_TRUE(f.saved_vault().settings.allow_credential_sharing);

  // A wrong password and an empty one are refused alike, and neither leaves a window open.
  EXPECT_EQ(error_of(f.service.begin_share_session("not the password")), AppErrorKind::InvalidMasterPassword);
  EXPECT_EQ(error_of(f.service.begin_share_session("")), AppErrorKind::InvalidMasterPassword);
  EXPECT_FALSE(f.service.get_vault_settings()->share_session_active);

  // Taken after sharing was turned on, since that change is itself saved.
  const int saves = f.repository->count("save");
  const auto expires_at = f.service.begin_share_session(kPassword);
  ASSERT_TRUE(expires_at);
  // The fake clock stands still between calls, so the expiry can be compared exactly: now plus 300
  // seconds.
  UtcInstant expected = UtcInstant::now(*f.utc_clock);
  expected.seconds += 300;
  EXPECT_EQ(*expires_at, expected);
  EXPECT_EQ(f.repository->count("save"), saves) << "the window lives in memory only";
  const auto view = f.service.get_vault_settings();
  EXPECT_TRUE(view->share_session_active);
  EXPECT_EQ(view->share_session_expires_at, expected);
}

// The window has two times: the expiry shown to the user comes from the UTC clock, while the
// monotonic clock decides when it ends. The fakes advance separately, which lets the test tell
// them apart.
TEST(SharingSession, ExpiresWhenReadAtOrPastItsMonotonicDeadline) {
  VaultServiceFixture f;
  ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) {
    v.settings.allow_credential_sharing = true;
    v.credentials.push_back(testing::web_credential(f, "N", "", "", "P"));
  }));
  const std::string id = f.saved_vault().credentials[0].id.to_string();
  ASSERT_TRUE(f.service.begin_share_session(kPassword));

  f.utc_clock->advance(24h);  // the wall clock neither ends nor stretches the window
  // One second short of the 300, so both a settings read and a copy still find the window open.
  f.monotonic_clock->advance(299s);
  EXPECT_TRUE(f.service.get_vault_settings()->share_session_active);
  EXPECT_TRUE(f.service.copy_credential_share_text(id));

  // A new window restarts the five minutes.
  ASSERT_TRUE(f.service.begin_share_session(kPassword));
  // This is 598 seconds after the first opening but only 299 after the second, so an open window
  // proves that the deadline was set anew.
  f.monotonic_clock->advance(299s);
  EXPECT_TRUE(f.service.get_vault_settings()->share_session_active);
  f.monotonic_clock->advance(1s);
  const auto at_deadline = f.service.get_vault_settings();
  EXPECT_FALSE(at_deadline->share_session_active) << "at the deadline counts as past it";
  EXPECT_EQ(at_deadline->share_session_expires_at, std::nullopt);

  ASSERT_TRUE(f.service.begin_share_session(kPassword));
  // No settings read comes between the expiry and the copy, so the copy has to notice the passed
  // deadline by itself.
  f.monotonic_clock->advance(301s);
  EXPECT_EQ(error_of(f.service.copy_credential_share_text(id)), AppErrorKind::SharingSessionRequired);
  const auto expired = f.service.get_vault_settings();
  EXPECT_FALSE(expired->share_session_active);
  EXPECT_EQ(expired->share_session_expires_at, std::nullopt);
}

TEST(SharingSession, TurningSharingOffEndsTheWindowForGood) {
  VaultServiceFixture f;
  f.create_unlocked();
  ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
  ASSERT_TRUE(f.service.begin_share_session(kPassword));
  const auto off = f.service.set_allow_credential_sharing(false);
  EXPECT_FALSE(off->allow_credential_sharing);
  EXPECT_FALSE(off->share_session_active);
  // No clock has moved since the window was opened, so it would show up again here if turning
  // sharing off had merely hidden it.
  EXPECT_FALSE(f.service.set_allow_credential_sharing(true)->share_session_active);

  // Unchanged flags answer without a save.
  const int saves = f.repository->count("save");
  EXPECT_TRUE(f.service.set_allow_credential_sharing(true));
  EXPECT_EQ(f.repository->count("save"), saves);
}

// The first case shows that an empty site and user keep their labels, with the space after the
// colon. The second shows that spaces around the name and a line break inside the password are
// copied untouched.
TEST(ShareText, IsFourLabelledPartsWithEveryTextAsStored) {
  const struct {
    const char *name, *url, *username, *password, *expected;
  } cases[] = {
      {"N", "", "", "P", "Nombre: N\nSitio: \n\nUsuario: \nPass: P"},
      {" Banco ", "https://b.example", "ana@b.example", "pa ss\nword",
       "Nombre:  Banco \nSitio: https://b.example\n\nUsuario: ana@b.example\nPass: pa ss\nword"},
  };
  for (const auto& c : cases) {
    VaultServiceFixture f;
    ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) {
      v.settings.allow_credential_sharing = true;
      // 200 is above the range, so the 90 seconds expected below show that the copy uses the
      // clamped time and not the stored one.
      v.settings.clipboard_ttl_seconds = 200;
      v.credentials.push_back(testing::web_credential(f, c.name, c.url, c.username, c.password));
    }));
    ASSERT_TRUE(f.service.begin_share_session(kPassword));
    ASSERT_TRUE(f.service.copy_credential_share_text(f.saved_vault().credentials[0].id.to_string()));
    ASSERT_EQ(f.clipboard->copies().size(), 1u);
    EXPECT_EQ(f.clipboard->copies()[0].text.view(), c.expected);
    EXPECT_EQ(f.clipboard->copies()[0].ttl->seconds, 90u);
    EXPECT_EQ(f.clipboard->copies()[0].ttl->nanos, 0u);
  }
}

// Each step removes the reason for the previous refusal, so the next check in line shows:
// malformed id, sharing off, no window, unknown id, wrong type and last the clipboard.
TEST(ShareText, RefusalsInTheirOrder) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.copy_credential_share_text("not-a-uuid")), AppErrorKind::CredentialNotFound)
      << "before the vault is needed";
  ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) {
    v.credentials.push_back(testing::secure_note(f, "Nota", "secreto"));
    v.credentials.push_back(testing::web_credential(f, "Web", "u", "n", "p"));
  }));
  const Vault vault = f.saved_vault();
  const std::string note = vault.credentials[0].id.to_string();
  const std::string web = vault.credentials[1].id.to_string();
  // Well formed, so it passes the parsing that stopped the first call, yet no credential here has
  // it.
  const std::string unknown = Uuid{}.to_string();

  EXPECT_EQ(error_of(f.service.copy_credential_share_text(web)), AppErrorKind::SharingDisabled);
  ASSERT_TRUE(f.service.set_allow_credential_sharing(true));
  EXPECT_EQ(error_of(f.service.copy_credential_share_text(web)), AppErrorKind::SharingSessionRequired);
  ASSERT_TRUE(f.service.begin_share_session(kPassword));
  EXPECT_EQ(error_of(f.service.copy_credential_share_text(unknown)), AppErrorKind::CredentialNotFound);
  EXPECT_EQ(error_of(f.service.copy_credential_share_text(note)), AppErrorKind::CredentialTypeMismatch);
  // None of the refusals so far got as far as the clipboard.
  EXPECT_EQ(f.clipboard->count("copy_with_ttl"), 0);

  f.clipboard->fail("copy_with_ttl", AppErrorKind::ClipboardFailure);
  EXPECT_EQ(error_of(f.service.copy_credential_share_text(web)), AppErrorKind::ClipboardFailure);
  f.clipboard->clear_failure("copy_with_ttl");
  // The clipboard failure did not use up the window; the same one serves this copy.
  EXPECT_TRUE(f.service.copy_credential_share_text(web));
  EXPECT_TRUE(f.service.copy_credential_share_text(web)) << "a window serves several copies";
}

}  // namespace
}  // namespace quillora
