/*
 * Drives VaultService through copying, revealing and listing stored secrets, against fakes for the
 * clipboard, cipher, repository and Windows Hello. Most tests start from an unlocked vault seeded
 * with one fixed set of credentials, call the service with a credential's id and then read what
 * the fakes recorded. Plain fields need only an open vault, while the CVV and PIN also need a
 * proof of identity, by consent or by master password. The fakes' logs are cleared after seeding,
 * so counts cover a test's own calls. Steps within a test build on each other, since injected
 * failures, locks and use counts last until they are undone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "application/use_cases/seeded_vault.hpp"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using testing::seed_vault;
using testing::VaultServiceFixture;

// Takes any result type, because copies answer Result<void> while reveals and lists carry a value.
// The caller must expect a failure: the error is read without asking first whether there is one.
AppErrorKind error_of(const auto& result) { return result.error().kind(); }

constexpr const char* kPassword = VaultServiceFixture::kPassword;
// Both prompts are compared word for word with what the Windows Hello fake recorded, which tells a
// reveal's request from a copy's.
constexpr const char* kRevealPrompt = "Confirma tu identidad para revelar información bancaria";
constexpr const char* kCopyPrompt = "Confirma tu identidad para copiar información bancaria";

// Positions of the seeded credentials.
enum Seeded : std::size_t { kWeb, kUrlOnly, kBare, kCard, kNote, kBlankUser, kShortCard, kSeededCount };

// The push_back order below must match the Seeded enum, since ids are looked up by position. A new
// credential needs an enumerator in the same place, and a row in the spotlight test's table.
struct SecretsFixture : VaultServiceFixture {
  // The time is written straight into the stored settings, so a test can plant values outside the
  // range the service uses, such as 0 or 200.
  explicit SecretsFixture(std::uint64_t clipboard_ttl = 45) {
    seed_vault(*this, [&](Vault& v) {
      v.settings.clipboard_ttl_seconds = clipboard_ttl;
      v.credentials.push_back(testing::web_credential(*this, "Correo", "https://mail.example", "ana", "pw-web"));
      // With no username, the spotlight subtitle has to come from the URL; the next credential has
      // neither.
      v.credentials.push_back(testing::web_credential(*this, "Solo url", "https://solo.example", "", "pw-2"));
      v.credentials.push_back(testing::web_credential(*this, "Nada", "", "", "pw-3"));
      v.credentials.push_back(testing::bank_card(*this, "Tarjeta", "Ana", "4111 1111 1111 1234", "123", "9876"));
      v.credentials.push_back(testing::secure_note(*this, "Nota", "secreto"));
      // Two blanks make a username that is not empty, so it must not fall back to the URL.
      v.credentials.push_back(testing::web_credential(*this, "Blanco", "https://b.example", "  ", "pw-4"));
      // Separators and only three digits, to show what the card mask does with fewer than four.
      v.credentials.push_back(testing::bank_card(*this, "Corta", "Luis", "1-2-3", "000", "1"));
    });
    // Ids are generated while seeding, so they are read back from the saved vault in its order.
    const Vault vault = saved_vault();
    for (const Credential& c : vault.credentials) ids.push_back(c.id.to_string());
  }

  // at() throws when the position is missing, for instance after a failed assertion in seed_vault,
  // which leaves only that function and lets the constructor go on.
  std::string id(Seeded which) const { return ids.at(which); }

  // Turns quick unlock on for this vault, as enabling it in the settings would.
  void enable_windows_hello() { ASSERT_TRUE(windows_hello->enable(saved_vault().id, VaultKeyMaterial{})); }

  std::vector<std::string> ids;
};

using CopyUseCase = Result<void> (VaultService::*)(std::string_view);

// One row for each copy that takes just a credential id. Several tests walk this table, so a new
// row is checked for success, unknown id, malformed id, locked vault and released session lock at
// once. CVV and PIN are absent because copy_bank_secret has another signature. The expiration text
// comes from the bank_card helper, which sets 08/29 on each card.
const struct {
  const char* name;
  CopyUseCase copy;
  Seeded credential;
  const char* text;
} kCopies[] = {
    {"password", &VaultService::copy_credential_password, kWeb, "pw-web"},
    {"username", &VaultService::copy_credential_username, kWeb, "ana"},
    {"empty username", &VaultService::copy_credential_username, kUrlOnly, ""},
    {"note", &VaultService::copy_secure_note, kNote, "secreto"},
    {"cardholder", &VaultService::copy_bank_cardholder, kCard, "Ana"},
    {"card number", &VaultService::copy_bank_card_number, kCard, "4111 1111 1111 1234"},
    {"expiration", &VaultService::copy_bank_expiration, kCard, "08/29"},
    {"quick web", &VaultService::copy_spotlight_secret, kWeb, "pw-web"},
    {"quick card", &VaultService::copy_spotlight_secret, kCard, "4111 1111 1111 1234"},
    {"quick note", &VaultService::copy_spotlight_secret, kNote, "secreto"},
};

TEST(SecretCopies, EachCopiesItsFieldWithTheVaultsClipboardTime) {
  SecretsFixture f;
  for (const auto& c : kCopies) {
    // The log grows from row to row, so each row is measured against the size before it: exactly
    // one new entry, and that entry is the last.
    const auto before = f.clipboard->copies().size();
    ASSERT_TRUE((f.service.*c.copy)(f.id(c.credential))) << c.name;
    const auto copies = f.clipboard->copies();
    ASSERT_EQ(copies.size(), before + 1) << c.name;
    EXPECT_EQ(copies.back().text.view(), c.text) << c.name;
    EXPECT_EQ(copies.back().ttl->seconds, 45u) << c.name;
    EXPECT_EQ(copies.back().ttl->nanos, 0u) << c.name;
  }
  // Counts cannot be negative, so a sum of zero means that neither call was made.
  EXPECT_EQ(f.cipher->count("seal") + f.repository->count("save"), 0) << "nothing is written";
}

// The answers show the order of the checks: a malformed id is refused first, then a locked vault,
// then an unknown id, then a credential of the wrong kind. The clipboard is reached only after all
// of these.
TEST(SecretCopies, RefusalsComeInTheirOrderAndTouchNoClipboard) {
  SecretsFixture f;
  // Each row names a credential that exists but is of another kind, so the lookup succeeds and the
  // kind alone decides.
  const struct {
    CopyUseCase copy;
    Seeded credential;
  } mismatches[] = {
      {&VaultService::copy_credential_password, kCard}, {&VaultService::copy_credential_username, kNote},
      {&VaultService::copy_secure_note, kWeb},          {&VaultService::copy_bank_cardholder, kNote},
      {&VaultService::copy_bank_card_number, kWeb},     {&VaultService::copy_bank_expiration, kWeb},
  };
  for (const auto& m : mismatches) {
    EXPECT_EQ(error_of((f.service.*m.copy)(f.id(m.credential))), AppErrorKind::CredentialTypeMismatch);
  }
  EXPECT_EQ(error_of(f.service.reveal_password(f.id(kCard))), AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.reveal_password(f.id(kNote))), AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.reveal_secure_note(f.id(kWeb))), AppErrorKind::CredentialTypeMismatch);
  for (const auto& c : kCopies) {
    // A default Uuid belongs to none of the seeded credentials.
    EXPECT_EQ(error_of((f.service.*c.copy)(Uuid{}.to_string())), AppErrorKind::CredentialNotFound) << c.name;
  }
  // Counted before the next step, which does reach the clipboard.
  EXPECT_EQ(f.clipboard->count("copy_with_ttl"), 0);

  f.clipboard->fail("copy_with_ttl", AppErrorKind::ClipboardFailure);
  // The clipboard's own error is passed on to the caller unchanged.
  EXPECT_EQ(error_of(f.service.copy_credential_password(f.id(kWeb))), AppErrorKind::ClipboardFailure);

  ASSERT_TRUE(f.service.lock_vault());
  for (const auto& c : kCopies) {
    // On a locked vault the malformed id is still reported as not found, while the well-formed id
    // on the next line is reported as locked: the id is parsed before the session is looked at.
    EXPECT_EQ(error_of((f.service.*c.copy)("not a uuid")), AppErrorKind::CredentialNotFound) << c.name;
    EXPECT_EQ(error_of((f.service.*c.copy)(f.id(c.credential))), AppErrorKind::VaultLocked) << c.name;
  }
  EXPECT_EQ(error_of(f.service.reveal_password("not a uuid")), AppErrorKind::CredentialNotFound);
  EXPECT_EQ(error_of(f.service.reveal_secure_note(f.id(kNote))), AppErrorKind::VaultLocked);
}

TEST(SecretReveals, AnswerACopyOfTheField) {
  SecretsFixture f;
  EXPECT_EQ(f.service.reveal_password(f.id(kWeb))->view(), "pw-web");
  // The urn:uuid: form of an id is accepted too. id() returns a copy, so the insert leaves the
  // fixture's ids alone.
  EXPECT_EQ(f.service.reveal_password(f.id(kWeb).insert(0, "urn:uuid:"))->view(), "pw-web");
  EXPECT_EQ(f.service.reveal_secure_note(f.id(kNote))->view(), "secreto");
  EXPECT_EQ(f.clipboard->count("copy_with_ttl"), 0);
}

// The stored time is held between 15 and 90 seconds at the moment of use: 0 and 10 become 15, 200
// becomes 90, and 45 and 90 stay. CVV and PIN ignore the setting, so with 200 stored a password
// gets 90 seconds and a CVV 15.
TEST(SecretCopies, StoredClipboardTimesAreClampedAndCardSecretsAlwaysGetFifteen) {
  const struct {
    std::uint64_t stored, used;
  } cases[] = {{0, 15}, {10, 15}, {200, 90}, {45, 45}, {90, 90}};
  for (const auto& c : cases) {
    // A fresh fixture for each case plants the time and starts an empty log, so the indexes below
    // match the five calls in order.
    SecretsFixture f(c.stored);
    ASSERT_TRUE(f.service.copy_credential_password(f.id(kWeb)));
    ASSERT_TRUE(f.service.copy_spotlight_secret(f.id(kCard)));
    ASSERT_TRUE(f.service.copy_generated_password("generated"));
    ASSERT_TRUE(f.service.copy_bank_secret(f.id(kCard), BankSecretField::Cvv, kPassword));
    ASSERT_TRUE(f.service.copy_bank_secret(f.id(kCard), BankSecretField::Pin, kPassword));
    const auto copies = f.clipboard->copies();
    ASSERT_EQ(copies.size(), 5u);
    // The quick copy of a card takes its number, not its CVV or PIN, so it follows the stored time
    // like the other two.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copies[i].ttl->seconds, c.used) << c.stored;
    EXPECT_EQ(copies[3].text.view(), "123");
    EXPECT_EQ(copies[4].text.view(), "9876");
    for (std::size_t i = 3; i < 5; ++i) {
      EXPECT_EQ(copies[i].ttl->seconds, 15u) << c.stored;
      EXPECT_EQ(copies[i].ttl->nanos, 0u);
    }
  }
}

TEST(SecretCopies, EveryCopyCallsTheClipboardWithTheSessionLockReleased) {
  SecretsFixture f;
  Uuid history_id;
  // The fixture's vault already exists, so this second seeding edits it in place and the ids
  // collected earlier still hold.
  ASSERT_NO_FATAL_FAILURE(seed_vault(f, [&](Vault& v) {
    v.settings.allow_credential_sharing = true;
    history_id = Uuid::new_v4(*f.random);
    std::get<WebCredentialData>(v.credentials[kWeb].data)
        .password_history.push_back({history_id, SecretString("old"), UtcInstant{1'700'000'000, 0}});
  }));
  // Comes after the seeding, which locks the vault and unlocks it again.
  ASSERT_TRUE(f.service.begin_share_session(kPassword));

  // Another job runs a use case while the copy is in the clipboard. Were the session lock still
  // held, it could not finish; the wait is bounded so such a fault fails rather than hangs.
  // (A job left waiting is kept outside the hook, so that it finishes once the copy returns.)
  int hooked = 0;
  int finished_inside = 0;
  // A future from std::async waits for its job when destroyed. Local to the hook, it would keep
  // the copy from ever returning if the job were waiting for the copy's lock.
  std::vector<std::future<bool>> others;
  f.clipboard->on_call("copy_with_ttl", [&] {
    ++hooked;
    // The async policy forces a second thread. A deferred job would never become ready in
    // wait_for.
    others.push_back(std::async(std::launch::async, [&] { return f.service.list_spotlight_items().has_value(); }));
    // get() is called only once the job is ready, so it cannot block, and only a job that
    // succeeded is counted.
    if (others.back().wait_for(5s) == std::future_status::ready && others.back().get()) ++finished_inside;
  });

  std::vector<std::function<Result<void>()>> copies;
  for (const auto& c : kCopies) copies.push_back([&, c] { return (f.service.*c.copy)(f.id(c.credential)); });
  copies.push_back([&] { return f.service.copy_bank_secret(f.id(kCard), BankSecretField::Pin, kPassword); });
  copies.push_back([&] { return f.service.copy_generated_password("generated"); });
  copies.push_back([&] { return f.service.copy_credential_share_text(f.id(kWeb)); });
  copies.push_back([&] { return f.service.copy_password_history(f.id(kWeb), history_id.to_string()); });
  for (const auto& copy : copies) EXPECT_TRUE(copy());
  // Ten table rows and four added copies: the hook must have run 14 times, once for each.
  EXPECT_EQ(hooked, static_cast<int>(copies.size()));
  EXPECT_EQ(finished_inside, hooked);
}

TEST(SecretCopies, ACopyThatReachesTheClipboardAfterTheLockIsClearedAtOnceAndAnsweredAsLocked) {
  SecretsFixture f;
  // The lock lands between the copy's take and its write, so the lock's own clearing found nothing.
  bool locked = false;
  f.clipboard->on_call("copy_with_ttl", [&] {
    // exchange hands back the old flag, so only the first copy is interrupted. The hook stays
    // installed, and the copy made after unlocking passes through it untouched.
    if (std::exchange(locked, true)) return;
    ASSERT_TRUE(f.service.lock_vault());
  });
  // Nothing is left to paste: the answer is that of a copy from a locked vault, not a success.
  EXPECT_EQ(error_of(f.service.copy_credential_password(f.id(kWeb))), AppErrorKind::VaultLocked);
  // Proves the hook ran, so the locked answer came from the lock in between.
  EXPECT_TRUE(locked);
  EXPECT_EQ(f.clipboard->pending(), std::nullopt);

  // Without a lock in between, the copy stays pending for its time.
  ASSERT_TRUE(f.service.unlock_vault(kPassword));
  ASSERT_TRUE(f.service.copy_credential_password(f.id(kWeb)));
  EXPECT_EQ(f.clipboard->pending(), "pw-web");
}

// The proof is checked before the credential is looked up, and the lookup before the kind. Without
// a proof, an unknown id therefore gets the same answer as a known one.
TEST(BankSecrets, WithoutQuickUnlockTheMasterPasswordIsTheProof) {
  SecretsFixture f;
  const std::string card = f.id(kCard);
  const std::string unknown = Uuid{}.to_string();
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(unknown, BankSecretField::Cvv, std::nullopt)),
            AppErrorKind::SensitiveAuthenticationRequired)
      << "the proof comes before the lookup";
  EXPECT_EQ(error_of(f.service.copy_bank_secret(card, BankSecretField::Pin, std::nullopt)),
            AppErrorKind::SensitiveAuthenticationRequired);
  // A missing password is answered without asking the cipher, unlike the empty one below, which is
  // checked and found wrong.
  EXPECT_EQ(f.cipher->count("verify_password"), 0);
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(card, BankSecretField::Cvv, "")), AppErrorKind::InvalidMasterPassword)
      << "an empty password is a password given";
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(card, BankSecretField::Cvv, "wrong password!")),
            AppErrorKind::InvalidMasterPassword);

  EXPECT_EQ(f.service.reveal_bank_secret(card, BankSecretField::Cvv, kPassword)->view(), "123");
  EXPECT_EQ(f.service.reveal_bank_secret(card, BankSecretField::Pin, kPassword)->view(), "9876");
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(unknown, BankSecretField::Cvv, kPassword)),
            AppErrorKind::CredentialNotFound);
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(f.id(kWeb), BankSecretField::Cvv, kPassword)),
            AppErrorKind::CredentialTypeMismatch);
  // While quick unlock is off, neither a consent nor a refresh of its stored material is
  // attempted, even with the right password.
  EXPECT_EQ(f.windows_hello->count("verify_user") + f.windows_hello->count("store_unlock_material"), 0);

  EXPECT_EQ(error_of(f.service.reveal_bank_secret("1234", BankSecretField::Cvv, kPassword)),
            AppErrorKind::CredentialNotFound);
  ASSERT_TRUE(f.service.lock_vault());
  // The right password does not stand in for an open session.
  EXPECT_EQ(error_of(f.service.copy_bank_secret(card, BankSecretField::Cvv, kPassword)), AppErrorKind::VaultLocked);
}

TEST(BankSecrets, WithQuickUnlockTheConsentOrAFreshMasterPasswordIsTheProof) {
  SecretsFixture f;
  // An ASSERT inside a helper leaves only the helper; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(f.enable_windows_hello());
  const std::string card = f.id(kCard);

  EXPECT_EQ(f.service.reveal_bank_secret(card, BankSecretField::Cvv, std::nullopt)->view(), "123");
  ASSERT_TRUE(f.service.copy_bank_secret(card, BankSecretField::Pin, std::nullopt));
  // One prompt for each request, in order, each with the wording of its action.
  EXPECT_EQ(f.windows_hello->prompts, (std::vector<std::string>{kRevealPrompt, kCopyPrompt}));
  EXPECT_EQ(f.cipher->count("verify_password"), 0);

  f.windows_hello->fail("verify_user", AppErrorKind::WindowsHelloFailed);
  // The id is unknown, yet the failed consent is what gets reported: the proof comes first here
  // too.
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(Uuid{}.to_string(), BankSecretField::Cvv, std::nullopt)),
            AppErrorKind::WindowsHelloFailed);
  f.windows_hello->clear_failure("verify_user");

  // Too many quick uses: the consent is refused until the master password is given once.
  f.windows_hello->uses = 9;
  // The consent itself would succeed again by now; the use count alone refuses it.
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(card, BankSecretField::Cvv, std::nullopt)),
            AppErrorKind::MasterPasswordReminderRequired);
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(card, BankSecretField::Cvv, "wrong password!")),
            AppErrorKind::InvalidMasterPassword);
  // The wrong password refreshed nothing, so the limit still stands until the right one is given.
  EXPECT_EQ(f.windows_hello->count("store_unlock_material"), 0);
  EXPECT_EQ(f.service.reveal_bank_secret(card, BankSecretField::Cvv, kPassword)->view(), "123");
  EXPECT_EQ(f.windows_hello->count("store_unlock_material"), 1);
  EXPECT_EQ(f.windows_hello->uses, 0) << "the master password restarted the count";

  // A right password whose refresh fails reveals nothing.
  f.windows_hello->fail("store_unlock_material", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(card, BankSecretField::Cvv, kPassword)), AppErrorKind::StorageFailure);
  // The PIN copied earlier is already in the log, so the size is compared with this one and not
  // with zero.
  const auto copies = f.clipboard->copies().size();
  EXPECT_EQ(error_of(f.service.copy_bank_secret(card, BankSecretField::Cvv, kPassword)), AppErrorKind::StorageFailure);
  EXPECT_EQ(f.clipboard->copies().size(), copies);
  f.windows_hello->clear_failure("store_unlock_material");

  // A failed status query fails the step-up, a password notwithstanding.
  f.windows_hello->fail("status", AppErrorKind::WindowsHelloUnavailable);
  EXPECT_EQ(error_of(f.service.reveal_bank_secret(card, BankSecretField::Cvv, kPassword)),
            AppErrorKind::WindowsHelloUnavailable);
}

TEST(GeneratedPassword, IsCopiedAsGivenButOnlyWithAnOpenVault) {
  VaultServiceFixture f;
  // The fixture starts without an open vault, so this needs no lock_vault call.
  EXPECT_EQ(error_of(f.service.copy_generated_password("x7!kQ")), AppErrorKind::VaultLocked);
  EXPECT_EQ(f.clipboard->count("copy_with_ttl"), 0);
  f.create_unlocked();
  ASSERT_TRUE(f.service.copy_generated_password(" x7!kQ "));
  // An empty text is copied like any other, and the blanks around the text above are kept.
  ASSERT_TRUE(f.service.copy_generated_password(""));
  const auto copies = f.clipboard->copies();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0].text.view(), " x7!kQ ");
  EXPECT_EQ(copies[1].text.view(), "");
  EXPECT_EQ(copies[1].ttl->seconds, 45u);
}

TEST(Spotlight, ListsEveryCredentialInOrderWithItsSubtitle) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.list_spotlight_items()), AppErrorKind::VaultLocked);
  f.create_unlocked();
  // An open vault without credentials gives an empty list, not an error.
  EXPECT_TRUE(f.service.list_spotlight_items()->empty());

  SecretsFixture s;
  const auto items = s.service.list_spotlight_items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), std::size_t{kSeededCount});
  // A web entry shows its username, or its URL when the username is empty. A card shows the holder
  // and the last four digits with separators dropped, so "1-2-3" ends in 123. A note shows a fixed
  // label, never its content.
  const struct {
    CredentialKind kind;
    const char *title, *subtitle;
  } expected[] = {
      {CredentialKind::Web, "Correo", "ana"},
      {CredentialKind::Web, "Solo url", "https://solo.example"},
      {CredentialKind::Web, "Nada", ""},
      {CredentialKind::BankCard, "Tarjeta", "Ana \u00b7 **** **** **** 1234"},
      {CredentialKind::SecureNote, "Nota", "Nota segura"},
      {CredentialKind::Web, "Blanco", "  "},
      {CredentialKind::BankCard, "Corta", "Luis \u00b7 **** **** **** 123"},
  };
  for (std::size_t i = 0; i < kSeededCount; ++i) {
    const SpotlightEntry& item = (*items)[i];
    EXPECT_EQ(item.credential_id.to_string(), s.ids[i]);
    EXPECT_EQ(item.kind, expected[i].kind) << i;
    EXPECT_EQ(item.title.view(), expected[i].title);
    EXPECT_EQ(item.subtitle.view(), expected[i].subtitle);
  }
  EXPECT_EQ((*items)[kCard].subtitle.view(), "Ana \xC2\xB7 **** **** **** 1234");
}

}  // namespace
}  // namespace quillora
