/*
 * Exercises listing, revealing, copying and restoring the earlier passwords of web credentials
 * through the vault service. Most tests start from a seeded vault whose entries have predictable
 * ids and times, act through the service, then look at the answer, the fake ports' call counts or
 * the saved file. The vault stores a history oldest first while the service lists it newest first,
 * so back() of a stored history and front() of a listing are the same entry. A restore is the one
 * history operation here that writes, and it must either take effect whole or leave the vault as
 * it was.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "application/use_cases/seeded_vault.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::seed_vault;
using testing::VaultServiceFixture;

AppErrorKind error_of(const auto& result) { return result.error().kind(); }

// Builds a well-formed version 4 UUID that can be recognised by its tag: byte 6 carries the
// version and byte 8 the variant, the rest repeat the tag. For 0xa1, byte 6 becomes 0x41, byte 8
// 0x80 and the others 0xa1, so different tags still give different ids.
Uuid uuid_of(std::uint8_t tag) {
  Uuid id;
  id.bytes.fill(tag);
  id.bytes[6] = 0x40 | (tag & 0x0f);
  id.bytes[8] = 0x80;
  return id;
}

UtcInstant at(std::int64_t seconds) { return UtcInstant{seconds, 0}; }

// A web credential whose password "current" replaced the `count` passwords "old-1" ... (oldest first),
// each entry with its own fixed id and time; a second web credential with one entry; a card and a note.
struct HistoryFixture : VaultServiceFixture {
  explicit HistoryFixture(std::size_t count = 2) {
    seed_vault(*this, [&](Vault& v) {
      Credential web = testing::web_credential(*this, "Banco", "https://b.example", "ana", "current");
      auto& history = std::get<WebCredentialData>(web.data).password_history;
      for (std::size_t i = 1; i <= count; ++i) {
        // Entry 1 gets id tag 0xa1 and time 1'700'003'600, entry 2 gets 0xa2 and 1'700'007'200.
        // Keep count below 17: entry 17 would get 0xb1, the tag of the other credential's entry.
        history.push_back({uuid_of(static_cast<std::uint8_t>(0xa0 + i)), SecretString("old-" + std::to_string(i)),
                           at(1'700'000'000 + static_cast<std::int64_t>(i) * 3600)});
      }
      web.updated_at = at(1'700'100'000);
      Credential other = testing::web_credential(*this, "Otro", "", "", "other");
      std::get<WebCredentialData>(other.data).password_history.push_back(
          {uuid_of(0xb1), SecretString("other-old"), at(1'700'000'000)});
      v.credentials.push_back(std::move(web));
      v.credentials.push_back(std::move(other));
      v.credentials.push_back(testing::bank_card(*this, "Tarjeta", "Ana", "4111 1111 1111 1234", "123", "9876"));
      v.credentials.push_back(testing::secure_note(*this, "Nota", "secreto"));
      v.credentials.push_back(testing::web_credential(*this, "Nueva", "", "", "never changed"));
    });
    // The ids are read back by position, so the order of the push_back calls above matters; a
    // further credential belongs at the end.
    const Vault vault = saved_vault();
    web = vault.credentials[0].id.to_string();
    other = vault.credentials[1].id.to_string();
    card = vault.credentials[2].id.to_string();
    note = vault.credentials[3].id.to_string();
    fresh = vault.credentials[4].id.to_string();
  }

  // Reads the saved file anew into `saved` and returns a reference into it. The next call replaces
  // `saved`, so a reference from an earlier call must not be used after it.
  const WebCredentialData& saved_web() {
    saved = saved_vault();
    return std::get<WebCredentialData>(saved.credentials[0].data);
  }

  std::string web, other, card, note, fresh;
  Vault saved;
};

std::string entry(std::uint8_t tag) { return uuid_of(tag).to_string(); }

TEST(PasswordHistory, IdentifiersAreCheckedBeforeTheVaultCredentialBeforeEntry) {
  VaultServiceFixture f;
  // No vault has been created, and the nil UUID is well formed. It gets past the format check, so
  // with two such ids the last call below reaches the lock check and reports VaultLocked; a
  // malformed id is reported before that.
  const std::string id = Uuid{}.to_string();
  EXPECT_EQ(error_of(f.service.list_password_history("nope")), AppErrorKind::CredentialNotFound);
  EXPECT_EQ(error_of(f.service.reveal_password_history(id, "nope")), AppErrorKind::PasswordHistoryNotFound);
  EXPECT_EQ(error_of(f.service.copy_password_history("nope", "nope")), AppErrorKind::CredentialNotFound);
  EXPECT_EQ(error_of(f.service.restore_password_history(id, "")), AppErrorKind::PasswordHistoryNotFound);
  EXPECT_EQ(error_of(f.service.reveal_password_history(id, id)), AppErrorKind::VaultLocked);
}

TEST(PasswordHistory, ListsNewestFirstWithoutPasswordsAndOnlyForWebCredentials) {
  HistoryFixture f;
  const auto items = f.service.list_password_history(f.web);
  ASSERT_TRUE(items);
  EXPECT_EQ(*items, (std::vector<PasswordHistoryItem>{{uuid_of(0xa2), at(1'700'007'200)},
                                                      {uuid_of(0xa1), at(1'700'003'600)}}));
  // A web credential without history gives an empty list, not an error; a card or a note gives a
  // type mismatch.
  EXPECT_EQ(f.service.list_password_history(f.fresh)->size(), 0u);
  EXPECT_EQ(error_of(f.service.list_password_history(f.card)), AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.list_password_history(f.note)), AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.list_password_history(Uuid{}.to_string())), AppErrorKind::CredentialNotFound);
}

TEST(PasswordHistory, AfterTwoPasswordChangesTheSecondChangeIsListedFirst) {
  VaultServiceFixture f;
  f.create_unlocked();
  const auto created = f.service.create_credential(
      WebCredentialInput{"Correo", "https://mail.example", "ana", "first", "", std::nullopt, false});
  ASSERT_TRUE(created);
  const std::string id = created->id().to_string();
  for (const char* password : {"second", "third"}) {
    // Moves the clock so that the two changes get different times.
    f.utc_clock->advance(1min);
    ASSERT_TRUE(f.service.update_credential(
        WebCredentialUpdate{id, "Correo", "https://mail.example", "ana", SecretString(password), "", std::nullopt, false}));
  }
  const auto items = f.service.list_password_history(id);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  // An entry carries the moment its password was replaced, not the moment it was set: "second"
  // gave way to "third" just now. The current password, "third", is not in the list.
  EXPECT_EQ(items->front().changed_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(f.service.reveal_password_history(id, items->front().id.to_string())->view(), "second");
  EXPECT_EQ(f.service.reveal_password_history(id, items->back().id.to_string())->view(), "first");
}

TEST(PasswordHistory, RevealAndCopyFindTheEntryInThisCredentialOnlyAndWriteNothing) {
  HistoryFixture f;
  EXPECT_EQ(f.service.reveal_password_history(f.web, entry(0xa1))->view(), "old-1");
  // The braced upper-case form names the same entry.
  std::string braced = "{" + entry(0xa2) + "}";
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : braced) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(f.service.reveal_password_history(f.web, braced)->view(), "old-2");

  // This entry exists in the vault, but under the other credential, so a search across all
  // credentials would wrongly find it.
  const std::string others_entry = entry(0xb1);
  EXPECT_EQ(error_of(f.service.reveal_password_history(f.web, others_entry)), AppErrorKind::PasswordHistoryNotFound);
  EXPECT_EQ(error_of(f.service.copy_password_history(f.web, others_entry)), AppErrorKind::PasswordHistoryNotFound);
  EXPECT_EQ(error_of(f.service.restore_password_history(f.web, others_entry)), AppErrorKind::PasswordHistoryNotFound);
  EXPECT_EQ(error_of(f.service.reveal_password_history(f.fresh, entry(0xa1))), AppErrorKind::PasswordHistoryNotFound);
  EXPECT_EQ(error_of(f.service.copy_password_history(f.note, entry(0xa1))), AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.copy_password_history(Uuid{}.to_string(), entry(0xa1))),
            AppErrorKind::CredentialNotFound);

  ASSERT_TRUE(f.service.copy_password_history(f.web, entry(0xa2)));
  ASSERT_EQ(f.clipboard->copies().size(), 1u);
  EXPECT_EQ(f.clipboard->copies()[0].text.view(), "old-2");
  f.clipboard->fail("copy_with_ttl", AppErrorKind::ClipboardFailure);
  EXPECT_EQ(error_of(f.service.copy_password_history(f.web, entry(0xa2))), AppErrorKind::ClipboardFailure);
  // Counts cannot be negative, so a sum of zero means neither a seal nor a save took place.
  EXPECT_EQ(f.cipher->count("seal") + f.repository->count("save"), 0);
}

TEST(PasswordHistory, CopyUsesTheStoredClipboardTimeClamped) {
  // Stored times are held between 15 and 90 seconds: 10 is raised to 15, 200 is lowered to 90, and
  // 45 is used as it stands.
  const struct {
    std::uint64_t stored, used;
  } cases[] = {{0, 15}, {10, 15}, {200, 90}, {45, 45}};
  for (const auto& c : cases) {
    HistoryFixture f;
    // Changes the vault the fixture already seeded, so f.web stays valid. The macro is needed
    // because a fatal failure inside a helper ends just that helper, not the test.
    ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) { v.settings.clipboard_ttl_seconds = c.stored; }));
    ASSERT_TRUE(f.service.copy_password_history(f.web, entry(0xa1)));
    EXPECT_EQ(f.clipboard->copies().at(0).ttl->seconds, c.used) << c.stored;
    EXPECT_EQ(f.clipboard->copies().at(0).ttl->nanos, 0u);
  }
}

// The chosen entry leaves the history and the replaced password joins it as the newest. Starting
// from old-1 to old-5 with "current" in use, restoring old-1 leaves old-2, old-3, old-4, old-5,
// "current", which is still five.
TEST(PasswordHistory, RestoreSwapsTheChosenPasswordInAndKeepsTheCount) {
  HistoryFixture f(5);
  f.utc_clock->advance(1h);
  const UtcInstant now = UtcInstant::now(*f.utc_clock);

  const auto overview = f.service.restore_password_history(f.web, entry(0xa1));  // the oldest
  ASSERT_TRUE(overview);
  EXPECT_EQ(overview->id().to_string(), f.web);
  EXPECT_EQ(overview->password_history_count(), 5u);

  const WebCredentialData& web = f.saved_web();
  EXPECT_EQ(web.password.view(), "old-1");
  ASSERT_EQ(web.password_history.size(), 5u);
  const PasswordHistoryEntry& newest = web.password_history.back();
  EXPECT_EQ(newest.password.view(), "current");
  EXPECT_EQ(newest.changed_at, now);
  // The replaced password gets a new id; it does not take over that of the entry restored.
  for (std::uint8_t tag = 0xa1; tag <= 0xa5; ++tag) EXPECT_NE(newest.id, uuid_of(tag));
  EXPECT_EQ(web.password_history.front().id, uuid_of(0xa2));
  EXPECT_EQ(f.saved.credentials[0].updated_at, now);
  EXPECT_EQ(f.saved.updated_at, now);
  EXPECT_EQ(f.service.list_password_history(f.web)->front().id, newest.id);

  // Two restores are two changes: the first listed item comes from the second.
  f.utc_clock->advance(1min);
  // The listing is now "current", old-5, old-4, old-3, old-2, so index 2 picks old-4. Restoring it
  // puts old-1 in front, followed by "current".
  const std::string chosen = f.service.list_password_history(f.web)->at(2).id.to_string();
  ASSERT_TRUE(f.service.restore_password_history(f.web, chosen));
  const auto items = *f.service.list_password_history(f.web);
  EXPECT_EQ(items.size(), 5u);
  EXPECT_EQ(items.front().changed_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(f.service.reveal_password_history(f.web, items.front().id.to_string())->view(), "old-1");
  EXPECT_EQ(f.service.reveal_password_history(f.web, items.at(1).id.to_string())->view(), "current");
}

// Password and chosen entry have the same text here, so the texts look the same before and after.
// The new id on the last entry is what shows that the swap took place.
TEST(PasswordHistory, RestoringThePasswordAlreadyCurrentStillMovesIt) {
  HistoryFixture f;
  ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) {
    std::get<WebCredentialData>(v.credentials[0].data).password = "old-2";
  }));
  ASSERT_TRUE(f.service.restore_password_history(f.web, entry(0xa2)));
  const WebCredentialData& web = f.saved_web();
  EXPECT_EQ(web.password.view(), "old-2");
  ASSERT_EQ(web.password_history.size(), 2u);
  EXPECT_EQ(web.password_history.back().password.view(), "old-2");
  EXPECT_NE(web.password_history.back().id, uuid_of(0xa2));
}

TEST(PasswordHistory, AFailedRestoreLeavesIdsOrderTimesAndTextsIdentical) {
  // With five entries the middle, oldest and newest are chosen in turn. With six, restoring 0xa4
  // removes it and adds "current", which makes six again and drops 0xa1; restoring 0xa1 itself
  // drops 0xa2 instead.
  const struct {
    std::size_t history;
    std::uint8_t chosen;
    const char* failing;
  } cases[] = {
      {5, 0xa3, "save"}, {5, 0xa1, "seal"}, {5, 0xa5, "save"},
      // A history longer than the limit (a file written elsewhere) pushes its oldest entry out on a
      // restore; a failed save must bring that one back too.
      {6, 0xa4, "save"}, {6, 0xa1, "save"},
  };
  for (const auto& c : cases) {
    HistoryFixture f(c.history);
    const Vault before = f.saved_vault();
    const SealedFile file_before = *f.folder->vault_file;
    f.utc_clock->advance(1h);
    if (std::string(c.failing) == "save") f.repository->fail("save", AppErrorKind::StorageFailure);
    else f.cipher->fail("seal", AppErrorKind::CryptoFailure);

    EXPECT_FALSE(f.service.restore_password_history(f.web, entry(c.chosen)));
    EXPECT_EQ(*f.folder->vault_file, file_before);
    // Both failures are cleared, whichever was set, before the lock, because the check below
    // relies on the backup found after locking.
    f.repository->clear_failure("save");
    f.cipher->clear_failure("seal");
    // The vault in memory is the saved one again, down to every entry's id, time, text and place.
    ASSERT_TRUE(f.service.lock_vault());
    // The vault file cannot show what the session held in memory, as the failed restore never
    // changed it. The newest backup after the lock is opened and compared instead.
    EXPECT_EQ(f.cipher->open_with_password(f.folder->backups.back().bytes, VaultServiceFixture::kPassword)->vault,
              before)
        << c.history << " entries, restoring " << int(c.chosen);
  }
}

}  // namespace
}  // namespace quillora
