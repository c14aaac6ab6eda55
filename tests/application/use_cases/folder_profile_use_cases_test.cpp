/*
 * Exercises the folder and profile operations of the vault service against the same kind of fakes,
 * covering text rules, the order of checks, rollback and the effect on stored credentials. The
 * tests build their own fixture, so they can call the service before a vault is open and see which
 * check answers first. Vault contents that the service would refuse, or that need exact control,
 * are written straight into the vault file while the session is locked. Rollback is judged on the
 * vault in memory, read from the backup that locking creates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using testing::FakeVaultCipher;
using testing::VaultServiceFixture;

constexpr const char* kPassword = VaultServiceFixture::kPassword;
// This refusal and the clash below share the kind InvalidFolder, so only the text tells which rule
// applied.
constexpr const char* kFolderLengthText = "El nombre del folder debe contener entre 1 y 80 caracteres.";
constexpr const char* kFolderClashText = "Ya existe un folder con ese nombre.";

// Meant for refused results only: it reads the error without checking for success, so tests call
// it where a refusal is expected.
AppErrorKind error_of(const auto& result) { return result.error().kind(); }
// Returns an owned string, because the result passed in is often a temporary that is gone after
// the statement.
std::string text_of(const auto& result) { return result.error().text(); }

// Repeats a piece, not a byte. "é" takes two bytes in UTF-8, so 80 repetitions are 80 characters
// but 160 bytes, which separates the two ways of counting.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Rewrites the vault file as if another program had, and opens it again.
void rewrite_vault(VaultServiceFixture& f, const std::function<void(Vault&)>& change) {
  // An ASSERT leaves only this helper, not the calling test. Locking comes first so that no open
  // session can later save its old vault over the rewritten file.
  ASSERT_TRUE(f.service.lock_vault());
  Vault vault = f.saved_vault();
  change(vault);
  // The key from this opening is used again for sealing, so the same password still opens the
  // file.
  auto opened = f.cipher->open_with_password(*f.folder->vault_file, kPassword);
  f.folder->vault_file = *f.cipher->seal(vault, opened->key);
  ASSERT_TRUE(f.service.unlock_vault(kPassword));
}

// The vault the session holds in memory: locking seals it into a backup, which is read back.
Vault vault_in_memory(VaultServiceFixture& f) {
  // An injected failure must be lifted before this is called, since a failing seal would also
  // prevent the backup.
  EXPECT_TRUE(f.service.lock_vault()->backup_created);
  Vault vault = FakeVaultCipher::contents(f.folder->backups.back().bytes);
  EXPECT_TRUE(f.service.unlock_vault(kPassword));
  return vault;
}

std::vector<std::string> names_of(const std::vector<FolderSummary>& folders) {
  std::vector<std::string> names;
  // The names are copied, as the list passed in may be a temporary.
  for (const auto& folder : folders) names.emplace_back(folder.name.view());
  return names;
}

TEST(FolderUseCases, CreateTrimsCountsScalarValuesAndRefusesClashes) {
  VaultServiceFixture f;
  EXPECT_EQ(text_of(f.service.create_folder("   ")), kFolderLengthText) << "the name is checked before the vault";
  // No vault is open yet: a valid name gets as far as the vault check, while the blank one above
  // is stopped by the name rule.
  EXPECT_EQ(error_of(f.service.create_folder("Trabajo")), AppErrorKind::VaultLocked);
  f.create_unlocked();

  const auto created = f.service.create_folder("  Trabajo ");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name.view(), "Trabajo");
  const Vault saved = f.saved_vault();
  ASSERT_EQ(saved.folders.size(), 1u);
  EXPECT_EQ(saved.folders[0].id, created->id);
  EXPECT_EQ(saved.folders[0].name.view(), "Trabajo");
  EXPECT_EQ(saved.updated_at, saved.folders[0].created_at);

  // The cases run in order against one vault that already holds "Trabajo". Accepted names stay in
  // it, so a case added here can clash with an earlier one.
  const struct {
    std::string name;
    const char* refusal;  // null: accepted
  } cases[] = {
      {"trabajo", kFolderClashText},
      {"TRABAJO", kFolderClashText},
      {"\u00a0\u2003Trabajo\u3000", kFolderClashText},  // Unicode white space is trimmed too
      {"Trabajo 2", nullptr},
      {"Años", nullptr},
      {"AÑOS", nullptr},  // only A-Z fold
      {"", kFolderLengthText},
      {" \t\n ", kFolderLengthText},
      {repeat("é", 80), nullptr},
      {repeat("e", 81), kFolderLengthText},
      {repeat("é", 81), kFolderLengthText},
  };
  for (const auto& c : cases) {
    const auto answer = f.service.create_folder(c.name);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(answer) << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(error_of(answer), AppErrorKind::InvalidFolder) << c.name;
      EXPECT_EQ(text_of(answer), c.refusal) << c.name;
    }
  }
  // "Trabajo" plus four accepted cases: "Trabajo 2", "Años", "AÑOS" and the 80 accented letters.
  EXPECT_EQ(f.saved_vault().folders.size(), 5u);
}

TEST(FolderUseCases, ListSortsByLowerCaseBytesAndKeepsVaultOrderForEqualNames) {
  VaultServiceFixture f;
  f.create_unlocked();
  // Replaces the folders through the file, because create_folder would refuse "alpha" next to
  // "Alpha" and the order in the vault has to be known.
  auto with_folders = [&](std::vector<std::string> names) {
    rewrite_vault(f, [&](Vault& vault) {
      vault.folders.clear();
      for (const auto& name : names) vault.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, SecretString(name)));
    });
  };

  // "Á" starts with a byte above the ASCII letters in UTF-8 and is not folded, so "Ábaco" comes
  // after "Zeta". "Alpha" and "alpha" compare equal and keep their order from the vault.
  with_folders({"Ábaco", "beta", "Zeta", "Alpha", "alpha"});
  EXPECT_EQ(names_of(*f.service.list_folders()), (std::vector<std::string>{"Alpha", "alpha", "beta", "Zeta", "Ábaco"}));
  EXPECT_EQ(f.saved_vault().folders[0].name.view(), "Ábaco") << "listing leaves the stored order alone";

  // The equal pair is now stored the other way round, and the listing has to follow.
  with_folders({"alpha", "Zeta", "beta", "Alpha"});
  EXPECT_EQ(names_of(*f.service.list_folders()), (std::vector<std::string>{"alpha", "Alpha", "beta", "Zeta"}));

  with_folders({"ab", "a"});
  EXPECT_EQ(names_of(*f.service.list_folders()), (std::vector<std::string>{"a", "ab"})) << "a prefix comes first";
}

TEST(FolderUseCases, RenameChecksTheClashBeforeTheLookup) {
  VaultServiceFixture f;
  // A malformed id is refused even though no vault is open, so the id is parsed before the vault
  // is checked.
  EXPECT_EQ(error_of(f.service.rename_folder("not-a-uuid", "Casa")), AppErrorKind::FolderNotFound);
  f.create_unlocked();
  const FolderSummary work = *f.service.create_folder("Trabajo");
  const FolderSummary home = *f.service.create_folder("Casa");
  const std::string unknown = "6f1c2b3a-0d4e-4f5a-8b6c-7d8e9f0a1b2c";

  // Trimming gives the stored name back, so nothing would change.
  EXPECT_EQ(error_of(f.service.rename_folder(work.id.to_string(), " Trabajo ")), AppErrorKind::NoChangesDetected);
  EXPECT_EQ(text_of(f.service.rename_folder(work.id.to_string(), "CASA")), kFolderClashText);
  // The id is unknown and the name is taken; the clash is what gets reported. With a free name, on
  // the next line, the missing folder is.
  EXPECT_EQ(text_of(f.service.rename_folder(unknown, "casa")), kFolderClashText);
  EXPECT_EQ(error_of(f.service.rename_folder(unknown, "Libre")), AppErrorKind::FolderNotFound);
  EXPECT_EQ(text_of(f.service.rename_folder(work.id.to_string(), "")), kFolderLengthText);

  f.utc_clock->advance(std::chrono::minutes(5));
  // The folder's own name is left out of the clash check, otherwise a change of case alone could
  // never succeed.
  const auto renamed = f.service.rename_folder(work.id.to_string(), "trabajo");  // case alone is a change
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*renamed, (FolderSummary{work.id, "trabajo"}));
  const Vault saved = f.saved_vault();
  EXPECT_EQ(saved.folders[0].name.view(), "trabajo");
  EXPECT_EQ(saved.folders[0].updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(saved.updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(saved.folders[1].name, home.name);

  // A failed save puts the old name and both times back.
  f.utc_clock->advance(std::chrono::minutes(5));
  f.repository->fail("save", AppErrorKind::StorageFailure);
  EXPECT_EQ(error_of(f.service.rename_folder(work.id.to_string(), "Oficina")), AppErrorKind::StorageFailure);
  f.repository->clear_failure("save");
  // The comparison is with the state after the successful rename, so both the name "trabajo" and
  // the times of that rename must be back.
  EXPECT_EQ(vault_in_memory(f), saved);
}

TEST(FolderUseCases, DeleteUnassignsNotesAndWebCredentialsAndRollsBackExactly) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.delete_folder("{bad}")), AppErrorKind::FolderNotFound);
  f.create_unlocked();
  const FolderSummary work = *f.service.create_folder("Trabajo");
  const FolderSummary home = *f.service.create_folder("Casa");
  const FolderSummary empty = *f.service.create_folder("Vacío");
  // Credentials are written with ids of existing folders. Positions 0, 2 and 4 belong to
  // "Trabajo", position 3 to "Casa", and the card at position 1 has no folder; the checks below
  // rely on these positions.
  rewrite_vault(f, [&](Vault& vault) {
    auto& r = *f.random;
    auto& c = *f.utc_clock;
    vault.credentials.push_back(Credential::new_web(r, c, "Correo", "https://mail", "ana", "pw1", "", work.id, false));
    vault.credentials.push_back(Credential::new_bank_card(r, c, "Visa", "Ana", "4111111111111111", "12/30", "123", "1234", false));
    vault.credentials.push_back(Credential::new_secure_note(r, c, "Nota", "texto", work.id, false));
    vault.credentials.push_back(Credential::new_web(r, c, "Banco", "https://bank", "ana", "pw2", "", home.id, false));
    vault.credentials.push_back(Credential::new_web(r, c, "Foro", "https://forum", "ana", "pw3", "", work.id, true));
  });
  // Separates the creation times from the time of the deletion, so the checks show which
  // credentials were touched.
  f.utc_clock->advance(std::chrono::hours(1));

  // A failed save leaves the folder at its place and every credential as it was.
  const Vault before = f.saved_vault();
  // The seal fails after the folder and its credentials would have been changed, so the folder,
  // the assignments and the times must all be restored.
  f.cipher->fail("seal", AppErrorKind::CryptoFailure);
  EXPECT_EQ(error_of(f.service.delete_folder(work.id.to_string())), AppErrorKind::CryptoFailure);
  f.cipher->clear_failure("seal");
  EXPECT_EQ(vault_in_memory(f), before);

  const auto deleted = f.service.delete_folder(work.id.to_string());
  ASSERT_TRUE(deleted);
  // The count covers two web credentials and one note: positions 0, 2 and 4.
  EXPECT_EQ(*deleted, (FolderDeletionResult{work.id, 3}));
  const Vault after = f.saved_vault();
  const UtcInstant now = UtcInstant::now(*f.utc_clock);
  EXPECT_EQ(names_of(*f.service.list_folders()), (std::vector<std::string>{"Casa", "Vacío"}));
  ASSERT_EQ(after.credentials.size(), 5u);
  for (std::size_t i : {0u, 2u, 4u}) {
    const Credential& credential = after.credentials[i];
    // The second branch assumes a note. That holds because the card's position is not in the loop;
    // std::get would throw for it.
    const auto& folder = credential.kind() == CredentialKind::Web ? std::get<WebCredentialData>(credential.data).folder_id
                                                                  : std::get<SecureNoteData>(credential.data).folder_id;
    EXPECT_FALSE(folder.has_value()) << i;
    EXPECT_EQ(credential.updated_at, now) << i;
  }
  EXPECT_EQ(after.credentials[1], before.credentials[1]) << "a bank card has no folder";
  EXPECT_EQ(after.credentials[3], before.credentials[3]) << "another folder's credential";
  EXPECT_EQ(after.updated_at, now);

  // Deleting a folder without credentials succeeds and reports zero; a second deletion no longer
  // finds it.
  EXPECT_EQ(*f.service.delete_folder(empty.id.to_string()), (FolderDeletionResult{empty.id, 0}));
  EXPECT_EQ(error_of(f.service.delete_folder(empty.id.to_string())), AppErrorKind::FolderNotFound);
}

TEST(ProfileUseCases, RulesApplyToTheTrimmedTexts) {
  const std::string picture_prefix = "data:image/png;base64,";
  // The prefix counts towards the limit: its length is subtracted so that the whole text has
  // exactly 2,900,000 characters. One more "A" is refused, while outer blanks do no harm because
  // they are trimmed first.
  const std::string largest_picture = picture_prefix + std::string(2'900'000 - picture_prefix.size(), 'A');
  constexpr const char* kName = "El nombre excede la longitud permitida.";
  constexpr const char* kEmail = "El correo electrónico no es válido.";
  constexpr const char* kPicture = "La foto debe ser JPG o PNG y no superar 2 MB.";
  // The e-mail limit also counts characters: "a@" plus 252 letters is 254 and passes, 253 letters
  // make 255 and fail. For pictures only the start and the length decide, so a bare PNG prefix is
  // accepted, while "image/jpg" and an upper-case prefix are not.
  const struct {
    std::string name;
    std::string email;
    std::optional<std::string> picture;
    const char* refusal;  // null: accepted
  } cases[] = {
      {repeat("ñ", 120), "", std::nullopt, nullptr},
      {repeat("ñ", 121), "", std::nullopt, kName},
      {"  " + repeat("n", 120) + "  ", "", std::nullopt, nullptr},
      {"Ana", "a@b", std::nullopt, nullptr},
      {"Ana", "@", std::nullopt, nullptr},
      {"Ana", "  ana@example.com\u3000", std::nullopt, nullptr},
      {"Ana", "a @b", std::nullopt, kEmail},
      {"Ana", "a@\u00a0b", std::nullopt, kEmail},  // no-break space is white space
      {"Ana", "ab", std::nullopt, kEmail},
      {"Ana", "a@" + repeat("é", 252), std::nullopt, nullptr},
      {"Ana", "a@" + repeat("é", 253), std::nullopt, kEmail},
      {"Ana", "", std::string("data:image/png;base64,"), nullptr},
      {"Ana", "", std::string("data:image/jpeg;base64,/9j/4AAQ"), nullptr},
      {"Ana", "", std::string("  "), nullptr},  // a blank picture is no picture
      {"Ana", "", std::string("data:image/gif;base64,R0lG"), kPicture},
      {"Ana", "", std::string("DATA:IMAGE/PNG;BASE64,iVBO"), kPicture},
      {"Ana", "", std::string("data:image/jpg;base64,/9j/"), kPicture},
      {"Ana", "", largest_picture, nullptr},
      {"Ana", "", " " + largest_picture + " ", nullptr},
      {"Ana", "", largest_picture + "A", kPicture},
  };
  for (const auto& c : cases) {
    // A new vault for each case keeps the profile empty at the start. With a shared one, a case
    // equal to the profile already stored would be refused as no change.
    VaultServiceFixture f;
    f.create_unlocked();
    std::optional<std::string_view> picture;
    // The view points into the table entry, which outlives the call.
    if (c.picture) picture = *c.picture;
    const auto answer = f.service.update_user_profile(c.name, c.email, picture);
    // Cut short so that a failure does not print a picture of millions of characters.
    const std::string label = c.name.substr(0, 12) + "|" + c.email.substr(0, 12) + "|" + (c.picture ? c.picture->substr(0, 24) : "none");
    if (c.refusal == nullptr) {
      EXPECT_TRUE(answer) << label;
    } else {
      ASSERT_FALSE(answer) << label;
      EXPECT_EQ(error_of(answer), AppErrorKind::InvalidProfile) << label;
      EXPECT_EQ(text_of(answer), c.refusal) << label;
    }
  }
}

TEST(ProfileUseCases, UpdateReplacesAllThreeTextsAndRollsBack) {
  VaultServiceFixture f;
  EXPECT_EQ(error_of(f.service.update_user_profile("Ana", "sin arroba", std::nullopt)), AppErrorKind::InvalidProfile)
      << "checked before the vault";
  EXPECT_EQ(error_of(f.service.get_user_profile()), AppErrorKind::VaultLocked);
  f.create_unlocked();
  EXPECT_EQ(*f.service.get_user_profile(), UserProfile{});
  // The blank picture becomes none, so the request equals the empty profile of a new vault.
  EXPECT_EQ(error_of(f.service.update_user_profile("", "", "  ")), AppErrorKind::NoChangesDetected);

  f.utc_clock->advance(std::chrono::minutes(1));
  const auto stored = f.service.update_user_profile(" Ana ", " ana@example.com ", " data:image/png;base64,iVBO ");
  ASSERT_TRUE(stored);
  const UserProfile expected{"Ana", "ana@example.com", SecretString("data:image/png;base64,iVBO")};
  EXPECT_EQ(*stored, expected);
  EXPECT_EQ(f.saved_vault().profile, expected);
  EXPECT_EQ(f.saved_vault().updated_at, UtcInstant::now(*f.utc_clock));
  EXPECT_EQ(*f.service.get_user_profile(), expected);

  // These texts differ from the stored ones only in outer white space, including the newline after
  // the picture.
  EXPECT_EQ(error_of(f.service.update_user_profile("\tAna", "ana@example.com  ", "data:image/png;base64,iVBO\n")),
            AppErrorKind::NoChangesDetected);

  const Vault before = f.saved_vault();
  f.repository->fail("save", AppErrorKind::StorageFailure);
  f.utc_clock->advance(std::chrono::minutes(1));
  // The failing request changes the name, clears the e-mail and drops the picture, so the rollback
  // has to restore all three as well as the vault's time.
  EXPECT_EQ(error_of(f.service.update_user_profile("Eva", "", std::nullopt)), AppErrorKind::StorageFailure);
  f.repository->clear_failure("save");
  EXPECT_EQ(vault_in_memory(f), before);

  // A missing picture removes the stored one. This differs from a credential's password, where a
  // missing value means keep, so a caller must send the picture again to retain it.
  const auto without_picture = f.service.update_user_profile("Ana", "ana@example.com", std::nullopt);
  ASSERT_TRUE(without_picture) << "dropping the picture is a change";
  EXPECT_FALSE(without_picture->avatar_data_url.has_value());
  EXPECT_FALSE(f.saved_vault().profile.avatar_data_url.has_value());
}

}  // namespace
}  // namespace quillora
