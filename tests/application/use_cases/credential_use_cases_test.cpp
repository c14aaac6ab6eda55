/*
 * Drives the credential operations of the vault service against a fake clock, cipher, repository
 * and backup folder. After a call the tests compare up to three views: the answer, the vault as
 * last saved, and the vault held in memory by the session. The saved view shows what reached
 * storage, while the memory view exposes a rollback that left something behind. Most tests start
 * from a new, unlocked vault; the locked case uses the fixture directly. Times are compared for
 * equality, so a test moves the clock by hand before a change it must tell from the earlier state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/vault_service_fixture.hpp"

namespace quillora {
namespace {

using testing::VaultServiceFixture;

// Compared with the whole message of the error, so rewording it in the service means changing it
// here too.
constexpr const char* kTooLong = "Uno de los campos excede la longitud permitida.";

// Turns a refused result into its error kind. If the call succeeded, a failure is recorded and
// SessionUnavailable is returned, a kind that no test here expects, so the caller's comparison
// fails as well and error() is not read from a success.
AppErrorKind error_of(const auto& result) {
  EXPECT_FALSE(result.has_value());
  return result ? AppErrorKind::SessionUnavailable : result.error().kind();
}

// The defaults form a valid input, so a test can spoil one field and know which rule answered. The
// default password is repeated literally in the test for updates that change nothing; the two must
// stay equal.
WebCredentialInput web_input(std::string_view name = "Correo", std::string_view password = "first-pass") {
  // Filled by position. "trabajo" is the description and the nullopt after it is the folder, so
  // this credential starts outside any folder.
  return WebCredentialInput{SecretString(name), "https://mail.example", "ana", SecretString(password), "trabajo",
                            std::nullopt, false};
}

// The number keeps its blanks because it is stored as typed. Its last four digits, 1234, are what
// the masked form must show.
BankCardInput card_input() {
  return BankCardInput{"Visa", "Ana Pérez", "4111 1111 1111 1234", "12/29", "123", "9876", false};
}

// The blanks around the content are deliberate: content is stored untrimmed, and later comparisons
// expect " contenido " with both of them.
SecureNoteInput note_input() { return SecureNoteInput{"Nota", " contenido ", std::nullopt, false}; }

// The update that restates a stored web credential exactly.
WebCredentialUpdate web_update_of(const Credential& c) {
  // Works for web credentials only; std::get throws for a card or a note.
  const auto& web = std::get<WebCredentialData>(c.data);
  // The password is left as nullopt, which means keep the stored one. Sending the result unchanged
  // is therefore refused as no change, and a test edits just the fields it wants to alter.
  return WebCredentialUpdate{c.id.to_string(), c.name, web.url, web.username, std::nullopt, web.description,
                             web.folder_id ? std::optional(web.folder_id->to_string()) : std::nullopt, c.favorite};
}

class CredentialUseCases : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so vaults, call counts and injected
  // failures do not carry over from one test to the next.
  void SetUp() override { f.create_unlocked(); }

  // Adds a credential and hands back its id. The check is an EXPECT because an ASSERT needs a
  // function returning void; on failure the test goes on with a default Uuid.
  Uuid create(const CreateCredentialInput& input) {
    auto created = f.service.create_credential(input);
    EXPECT_TRUE(created.has_value());
    return created ? created->id() : Uuid{};
  }

  // The vault the open session holds now, read through the backup that locking seals from memory.
  Vault vault_in_memory() {
    // Injected failures are lifted first, because the lock below has to seal a backup and a
    // failing seal would spoil it. Callers that inject failures in a loop also rely on this reset.
    f.repository->clear_failure("save");
    f.cipher->clear_failure("seal");
    // Without a new backup, the last entry read below would be an older one, or there would be
    // none, so the flag is checked first.
    EXPECT_TRUE(f.service.lock_vault()->backup_created);
    // The lambda limits the guard to the read, so the folder's mutex is released before the
    // service is called again.
    Vault vault = [&] {
      std::lock_guard lock(f.folder->mutex);
      return testing::FakeVaultCipher::contents(f.folder->backups.back().bytes);
    }();
    // Reopening loads the session from the vault file. Any difference between memory and file is
    // gone afterwards, so the returned copy is the only record of what the session held.
    EXPECT_TRUE(f.service.unlock_vault(VaultServiceFixture::kPassword));
    return vault;
  }

  // Returns a reference into saved_, which the next call overwrites. Use it before calling again,
  // or copy the credential as the tests with a "before" value do.
  const Credential& saved_credential(const Uuid& id) {
    saved_ = f.saved_vault();
    for (const auto& c : saved_.credentials) {
      if (c.id == id) return c;
    }
    // The failure is recorded without stopping the test; the first credential is returned only
    // because a reference has to be.
    ADD_FAILURE() << "no credential " << id.to_string();
    return saved_.credentials.front();
  }

  // Adds a folder to the vault by rewriting the file under the same key.
  Uuid add_folder(std::string_view name) {
    // The session must be closed before the file is changed. An open one would keep its old vault
    // in memory, and its next save would write that over the new folder.
    EXPECT_TRUE(f.service.lock_vault());
    Vault vault = f.saved_vault();
    vault.folders.push_back(VaultFolder::create(*f.random, *f.utc_clock, SecretString(name)));
    // Opened only to obtain the key. Sealing with this same key is what lets the usual password
    // open the rewritten file below.
    auto opened = f.cipher->open_with_password(*f.folder->vault_file, VaultServiceFixture::kPassword);
    f.folder->vault_file = *f.cipher->seal(vault, opened->key);
    EXPECT_TRUE(f.service.unlock_vault(VaultServiceFixture::kPassword));
    return vault.folders.back().id;
  }

  // Moves the clock so that a time written after the tick differs from one written before it. The
  // tests compare with now() and never with the seven seconds, so another nonzero step would serve
  // as well.
  void tick() { f.utc_clock->advance(std::chrono::seconds(7)); }
  UtcInstant now() const { return UtcInstant::now(*f.utc_clock); }

  VaultServiceFixture f;
  // Keeps the vault alive that saved_credential returns a reference into.
  Vault saved_;
};

// A plain TEST, since the class above would open a vault in SetUp.
TEST(CredentialUseCasesLocked, EveryUseCaseNeedsAnOpenVault) {
  VaultServiceFixture f;
  const std::string id = "3f2c8a9e-6b1d-4c3e-9a7f-0b1c2d3e4f50";
  // The empty name makes this input invalid as well. Getting VaultLocked for it shows that the
  // lock is checked before the fields are judged.
  WebCredentialInput invalid = web_input("");
  EXPECT_EQ(error_of(f.service.list_credentials()), AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.create_credential(invalid)), AppErrorKind::VaultLocked);
  // The id is well formed but the name is empty, so the order for an update is id format, then
  // lock, then field rules.
  EXPECT_EQ(error_of(f.service.update_credential(WebCredentialUpdate{id, "", "", "", std::nullopt, "", {}, false})),
            AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.clone_credential(id)), AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.delete_credential(id)), AppErrorKind::VaultLocked);
  EXPECT_EQ(error_of(f.service.set_credential_favorite(id, true)), AppErrorKind::VaultLocked);
  // An id that is no identifier is refused before the lock is taken.
  for (const std::string& bad : std::vector<std::string>{"", "not-an-id", " " + id}) {
    // The third bad value is a valid id with a blank in front: credential ids are not trimmed,
    // unlike names and folder ids.
    EXPECT_EQ(error_of(f.service.update_credential(BankCardUpdate{bad, "", "", {}, "", {}, {}, false})),
              AppErrorKind::CredentialNotFound);
    EXPECT_EQ(error_of(f.service.clone_credential(bad)), AppErrorKind::CredentialNotFound);
    EXPECT_EQ(error_of(f.service.delete_credential(bad)), AppErrorKind::CredentialNotFound);
    EXPECT_EQ(error_of(f.service.set_credential_favorite(bad, true)), AppErrorKind::CredentialNotFound);
  }
}

TEST_F(CredentialUseCases, ListIsEmptyThenInStoredOrderWithoutSecrets) {
  // An open vault without credentials answers with an empty list, not with an error.
  EXPECT_TRUE(f.service.list_credentials()->empty());
  const Uuid web = create(web_input());
  const Uuid card = create(card_input());
  const Uuid note = create(note_input());
  const auto list = f.service.list_credentials();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id(), web);
  EXPECT_EQ((*list)[1].id(), card);
  EXPECT_EQ((*list)[2].id(), note);
  EXPECT_EQ((*list)[1].masked_card_number(), "**** **** **** 1234");
  for (const auto& o : *list) {
    EXPECT_EQ(o.owner_label(), "Solo tú");
    EXPECT_TRUE(o.is_recent());
  }
  // Seven days are 7 × 86,400 = 604,800 seconds. One second more and a credential created at the
  // start no longer counts as recent; the exact boundary is not covered.
  f.utc_clock->advance(std::chrono::seconds(604'801));
  EXPECT_FALSE(f.service.list_credentials()->front().is_recent());
}

TEST_F(CredentialUseCases, CreateJudgesAsReceivedAndStoresTrimmed) {
  WebCredentialInput input = web_input("  Correo\u00a0");
  // 2,048 characters plus a blank make 2,049. Creation measures the text before trimming and
  // refuses it, while the update test below sends the same url and has it accepted.
  input.url = SecretString(std::string(2048, 'u') + " ");
  const auto refused = f.service.create_credential(input);
  EXPECT_EQ(error_of(refused), AppErrorKind::InvalidCredential);
  EXPECT_EQ(refused.error().message(), kTooLong);
  EXPECT_EQ(f.repository->count("save"), 0);

  // The name still carries its blanks from above. Together the fields cover the plain space, the
  // tab, the no-break space and the ideographic space.
  input.url = " https://mail.example\t";
  input.username = "\u3000ana ";
  input.description = " trabajo ";
  // A password is kept exactly as typed, because blanks can be part of it.
  input.password = "  pass with blanks ";
  // A folder id made of blanks means no folder and is not treated as a malformed id.
  input.folder_id = " \t";
  const auto created = f.service.create_credential(input);
  ASSERT_TRUE(created);
  const Credential& stored = saved_credential(created->id());
  const auto& web = std::get<WebCredentialData>(stored.data);
  EXPECT_EQ(stored.name.view(), "Correo");
  EXPECT_EQ(web.url.view(), "https://mail.example");
  EXPECT_EQ(web.username.view(), "ana");
  EXPECT_EQ(web.description.view(), "trabajo");
  EXPECT_EQ(web.password.view(), "  pass with blanks ");
  EXPECT_EQ(web.folder_id, std::nullopt);
  EXPECT_TRUE(web.password_history.empty());
  // A new credential gets one instant for both times, and the vault's own update time is that
  // instant too.
  EXPECT_EQ(stored.created_at, stored.updated_at);
  EXPECT_EQ(f.saved_vault().updated_at, now());

  // The answer must show the trimmed values that were stored, not the text that was sent.
  EXPECT_EQ(created->name(), "Correo");
  EXPECT_EQ(created->url(), "https://mail.example");
  EXPECT_EQ(created->username(), "ana");
  EXPECT_EQ(created->description(), "trabajo");
  EXPECT_EQ(created->folder_id(), std::nullopt);
  EXPECT_EQ(created->password_history_count(), 0u);

  // A well-formed id of no folder and a text that is no id give the same error, and neither adds a
  // credential.
  input.folder_id = "3f2c8a9e-6b1d-4c3e-9a7f-0b1c2d3e4f50";
  EXPECT_EQ(error_of(f.service.create_credential(input)), AppErrorKind::FolderNotFound);
  input.folder_id = "not an id";
  EXPECT_EQ(error_of(f.service.create_credential(input)), AppErrorKind::FolderNotFound);
  EXPECT_EQ(f.saved_vault().credentials.size(), 1u);
}

TEST_F(CredentialUseCases, CreateKindsAndFolders) {
  const Uuid folder = add_folder("Trabajo");
  BankCardInput card = card_input();
  card.name = " Visa ";
  card.cardholder_name = " Ana Pérez ";
  card.expiration = " 12/29 ";
  const auto created_card = f.service.create_credential(card);
  ASSERT_TRUE(created_card);
  const auto& stored_card = std::get<BankCardData>(saved_credential(created_card->id()).data);
  // The holder and the expiration lost their outer blanks; the inner blanks of the number stay, as
  // it is not normalised.
  EXPECT_EQ(stored_card, (BankCardData{"Ana Pérez", "4111 1111 1111 1234", "12/29", "123", "9876"}));
  EXPECT_EQ(created_card->cardholder_name(), "Ana Pérez");
  EXPECT_EQ(created_card->masked_card_number(), "**** **** **** 1234");
  EXPECT_EQ(created_card->expiration(), "12/29");

  // The other card fields are still valid, so the message must be the one about the PIN.
  card.pin = SecretString(std::string(33, '1'));
  const auto refused = f.service.create_credential(card);
  EXPECT_EQ(error_of(refused), AppErrorKind::InvalidCredential);
  EXPECT_EQ(refused.error().message(), "El NIP no es válido.");

  SecureNoteInput note = note_input();
  // A folder id in braces is accepted and is stored as the same Uuid as the bare form.
  note.folder_id = "{" + folder.to_string() + "}";
  const auto created_note = f.service.create_credential(note);
  ASSERT_TRUE(created_note);
  const Credential& stored_note = saved_credential(created_note->id());
  EXPECT_EQ(std::get<SecureNoteData>(stored_note.data), (SecureNoteData{" contenido ", folder}));
  EXPECT_EQ(created_note->folder_id(), folder);

  WebCredentialInput web = web_input();
  web.folder_id = folder.to_string();
  const auto created_web = f.service.create_credential(web);
  ASSERT_TRUE(created_web);
  EXPECT_EQ(std::get<WebCredentialData>(saved_credential(created_web->id()).data).folder_id, folder);

  // On creation an empty password is an error. In an update the same empty text means that the
  // stored password stays.
  web.password = "";
  const auto no_password = f.service.create_credential(web);
  EXPECT_EQ(error_of(no_password), AppErrorKind::InvalidCredential);
  EXPECT_EQ(no_password.error().message(), "La contraseña de la credencial no es válida.");
}

TEST_F(CredentialUseCases, UpdateTrimsBeforeJudgingAndKeepsPlaceIdAndCreation) {
  // The credential to be updated is placed between two others, so an update that removed it and
  // appended it again would show up as a changed order.
  const Uuid first = create(web_input("Primero"));
  const Uuid id = create(web_input());
  create(note_input());
  const Credential before = saved_credential(id);
  tick();

  WebCredentialUpdate update = web_update_of(before);
  // The same 2,049 characters that creation refuses. An update trims first, is left with 2,048 and
  // accepts them.
  update.url = SecretString(std::string(2048, 'u') + " ");
  update.name = " Correo nuevo ";
  const auto updated = f.service.update_credential(update);
  ASSERT_TRUE(updated) << updated.error().message();
  const Vault saved = f.saved_vault();
  ASSERT_EQ(saved.credentials.size(), 3u);
  EXPECT_EQ(saved.credentials[0].id, first);
  const Credential& after = saved.credentials[1];
  EXPECT_EQ(after.id, id);
  EXPECT_EQ(after.name.view(), "Correo nuevo");
  EXPECT_EQ(std::get<WebCredentialData>(after.data).url.view(), std::string(2048, 'u'));
  // The update carried no password, so the stored one must survive.
  EXPECT_EQ(std::get<WebCredentialData>(after.data).password, std::get<WebCredentialData>(before.data).password);
  EXPECT_EQ(after.created_at, before.created_at);
  EXPECT_EQ(after.updated_at, now());
  EXPECT_EQ(saved.updated_at, now());
  EXPECT_EQ(updated->name(), "Correo nuevo");
}

TEST_F(CredentialUseCases, UpdateThatChangesNothingIsRefusedWithoutASave) {
  const Uuid web = create(web_input());
  const Uuid card = create(card_input());
  const Uuid note = create(note_input());
  const Vault before = f.saved_vault();
  // The three creations above saved and sealed, so the counters start again from here.
  f.repository->clear_calls();
  f.cipher->clear_calls();
  // With the clock moved, an update time written by a refused request would make the vault differ
  // from the copy taken before.
  tick();

  WebCredentialUpdate same_web = web_update_of(before.credentials[0]);
  same_web.name = "  Correo\t";                                                         // blanks only
  same_web.url = SecretString(std::string(" ") + std::string(same_web.url.view()));  // trimmed away
  EXPECT_EQ(error_of(f.service.update_credential(same_web)), AppErrorKind::NoChangesDetected);
  // An empty password counts as none given, just as nullopt does.
  same_web.password = "";
  EXPECT_EQ(error_of(f.service.update_credential(same_web)), AppErrorKind::NoChangesDetected);
  same_web.password = "first-pass";  // the current one again
  EXPECT_EQ(error_of(f.service.update_credential(same_web)), AppErrorKind::NoChangesDetected);

  // The empty number, the empty CVV and the nullopt PIN stand for "keep", and the remaining fields
  // differ from the stored ones only in outer blanks.
  BankCardUpdate same_card{card.to_string(), " Visa", "Ana Pérez ", "", " 12/29", "", std::nullopt, false};
  EXPECT_EQ(error_of(f.service.update_credential(same_card)), AppErrorKind::NoChangesDetected);
  // The content has to match with its blanks, since it is compared untrimmed. The blank folder id
  // equals the stored "no folder".
  SecureNoteUpdate same_note{note.to_string(), "Nota ", " contenido ", "  ", false};
  EXPECT_EQ(error_of(f.service.update_credential(same_note)), AppErrorKind::NoChangesDetected);

  // Counted before vault_in_memory runs, because that helper causes a seal of its own.
  EXPECT_EQ(f.repository->count("save"), 0);
  EXPECT_EQ(f.cipher->count("seal"), 0);
  EXPECT_EQ(vault_in_memory(), before);

  // The favourite flag and the folder count as changes.
  same_card.favorite = true;
  EXPECT_TRUE(f.service.update_credential(same_card));
  // This locks and reopens the vault, but same_note stays usable because it refers to the note by
  // id.
  const Uuid folder = add_folder("Notas");
  same_note.folder_id = folder.to_string();
  EXPECT_TRUE(f.service.update_credential(same_note));
  (void)web;
}

TEST_F(CredentialUseCases, SixPasswordChangesKeepTheNewestFive) {
  const Uuid id = create(web_input("Correo", "p0"));
  std::vector<UtcInstant> change_times;
  for (int i = 1; i <= 6; ++i) {
    tick();
    WebCredentialUpdate update = web_update_of(saved_credential(id));
    update.password = SecretString("p" + std::to_string(i));
    const auto updated = f.service.update_credential(update);
    ASSERT_TRUE(updated);
    // The count grows 1, 2, 3, 4, 5 and then stays at 5 for the sixth change.
    EXPECT_EQ(updated->password_history_count(),
              static_cast<std::uint64_t>(std::min(i, 5)));
    change_times.push_back(now());
  }
  const Credential stored = saved_credential(id);
  const auto& web = std::get<WebCredentialData>(stored.data);
  EXPECT_EQ(web.password.view(), "p6");
  ASSERT_EQ(web.password_history.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(web.password_history[i].password.view(), "p" + std::to_string(i + 1)) << "p0 is gone, oldest first";
    // An entry records when its password was replaced. p1 gave way to p2 in the second round, so
    // history[0] carries change_times[1]; change_times[0] belonged to p0, which has been dropped.
    EXPECT_EQ(web.password_history[i].changed_at, change_times[i + 1]);
    EXPECT_NE(web.password_history[i].id, stored.id);
    if (i > 0) {
      EXPECT_NE(web.password_history[i].id, web.password_history[i - 1].id);
    }
  }

  // No password, or the current one: no entry; other fields still change.
  tick();
  WebCredentialUpdate update = web_update_of(stored);
  // The new description is what makes this a change; with the current password alone the request
  // would be refused.
  update.description = "otra";
  update.password = "p6";
  ASSERT_TRUE(f.service.update_credential(update));
  EXPECT_EQ(std::get<WebCredentialData>(saved_credential(id).data).password_history,
            std::get<WebCredentialData>(stored.data).password_history);

  // A new password is judged as received.
  update.description = "otra más";
  // The description differs as well, so the refusal cannot be mistaken for "no changes": the 4,097
  // characters of the password cause it.
  update.password = SecretString(std::string(4097, 'x'));
  const auto refused = f.service.update_credential(update);
  EXPECT_EQ(error_of(refused), AppErrorKind::InvalidCredential);
  EXPECT_EQ(refused.error().message(), "La contraseña de la credencial no es válida.");
}

TEST_F(CredentialUseCases, UpdateChecksKindFirstAndJudgesKeptCardSecrets) {
  const Uuid web = create(web_input());
  // Broken in several fields and aimed at a web credential. The mismatch is reported, so the kind
  // is compared before the fields are judged.
  BankCardUpdate invalid_card{web.to_string(), "", "", "x", "x", "x", "x", false};
  EXPECT_EQ(error_of(f.service.update_credential(invalid_card)), AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.update_credential(SecureNoteUpdate{web.to_string(), "n", "c", {}, false})),
            AppErrorKind::CredentialTypeMismatch);
  EXPECT_EQ(error_of(f.service.update_credential(
                BankCardUpdate{"3f2c8a9e-6b1d-4c3e-9a7f-0b1c2d3e4f50", "", "", {}, "", {}, {}, false})),
            AppErrorKind::CredentialNotFound);

  const Uuid card = create(card_input());
  // Only the expiration changes, from 12/29 to 01/30. An omitted secret and an empty one both keep
  // the stored value.
  BankCardUpdate update{card.to_string(), "Visa", "Ana Pérez", std::nullopt, "01/30", std::nullopt, "", false};
  ASSERT_TRUE(f.service.update_credential(update));
  EXPECT_EQ(std::get<BankCardData>(saved_credential(card).data),
            (BankCardData{"Ana Pérez", "4111 1111 1111 1234", "01/30", "123", "9876"}));

  // A secret that is given is not trimmed: the leading blank makes the CVV invalid although the
  // digits equal the stored ones.
  update.cvv = " 123";
  const auto refused = f.service.update_credential(update);
  EXPECT_EQ(error_of(refused), AppErrorKind::InvalidCredential);
  EXPECT_EQ(refused.error().message(), "El CVV no es válido.");

  update.cvv = std::nullopt;
  // The tab is accepted and stored as typed, and the mask still finds the last four digits, 0004.
  update.card_number = "5500\t0000 0000 0004";
  update.pin = "1";
  const auto updated = f.service.update_credential(update);
  ASSERT_TRUE(updated);
  EXPECT_EQ(updated->masked_card_number(), "**** **** **** 0004");
  EXPECT_EQ(std::get<BankCardData>(saved_credential(card).data),
            (BankCardData{"Ana Pérez", "5500\t0000 0000 0004", "01/30", "123", "1"}));
}

TEST_F(CredentialUseCases, CloneCopiesWithoutHistoryAndAppends) {
  const Uuid id = create(web_input("Correo", "p0"));
  // The note takes the second place, so a clone appended at the end can be told from one inserted
  // beside its source.
  create(note_input());
  // Three changes take the password from p0 to p3 and leave three history entries, which the
  // source must keep and the clone must not receive.
  for (int i = 1; i <= 3; ++i) {
    WebCredentialUpdate update = web_update_of(saved_credential(id));
    update.password = SecretString("p" + std::to_string(i));
    ASSERT_TRUE(f.service.update_credential(update));
  }
  tick();
  const auto clone = f.service.clone_credential(id.to_string());
  ASSERT_TRUE(clone);
  const Vault saved = f.saved_vault();
  ASSERT_EQ(saved.credentials.size(), 3u);
  const Credential& copy = saved.credentials.back();
  EXPECT_EQ(copy.id, clone->id());
  EXPECT_NE(copy.id, id);
  EXPECT_EQ(copy.name.view(), "Correo");
  EXPECT_EQ(std::get<WebCredentialData>(copy.data).password.view(), "p3");
  EXPECT_TRUE(std::get<WebCredentialData>(copy.data).password_history.empty());
  EXPECT_EQ(clone->password_history_count(), 0u);
  EXPECT_EQ(copy.created_at, now());
  EXPECT_EQ(saved.updated_at, now());
  EXPECT_EQ(std::get<WebCredentialData>(saved.credentials[0].data).password_history.size(), 3u);
}

TEST_F(CredentialUseCases, FavouriteUnchangedWritesNothingAndChangedUsesOneInstant) {
  const Uuid id = create(card_input());
  const Vault before = f.saved_vault();
  f.repository->clear_calls();
  tick();
  // Setting the flag to the value it already has succeeds, whereas an update without changes is
  // refused. Neither writes anything.
  const auto same = f.service.set_credential_favorite(id.to_string(), false);
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->is_favorite());
  EXPECT_EQ(f.repository->count("save"), 0);
  EXPECT_EQ(vault_in_memory(), before);

  tick();
  const auto changed = f.service.set_credential_favorite(id.to_string(), true);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->is_favorite());
  const Vault after = f.saved_vault();
  EXPECT_TRUE(after.credentials[0].favorite);
  EXPECT_EQ(after.credentials[0].updated_at, now());
  // Credential and vault must carry the same instant, not two separate readings of the clock.
  EXPECT_EQ(after.updated_at, after.credentials[0].updated_at);
}

TEST_F(CredentialUseCases, DeleteClosesTheGapAndAnswersTheId) {
  const Uuid a = create(web_input("A"));
  const Uuid b = create(card_input());
  const Uuid c = create(note_input());
  // The middle one is removed, so the third has to move up and the first has to stay.
  EXPECT_EQ(*f.service.delete_credential(b.to_string()), b);
  const Vault saved = f.saved_vault();
  ASSERT_EQ(saved.credentials.size(), 2u);
  EXPECT_EQ(saved.credentials[0].id, a);
  EXPECT_EQ(saved.credentials[1].id, c);
  EXPECT_EQ(error_of(f.service.delete_credential(b.to_string())), AppErrorKind::CredentialNotFound);
}

// Each change with its save (or seal) failing leaves the vault in memory exactly as it was saved.
TEST_F(CredentialUseCases, AFailedSaveOrSealPutsEveryValueBack) {
  const Uuid web = create(web_input("A", "p0"));
  // Five changes fill the history with p0 to p4 while p5 is current. The failing update to p6
  // would push p0 out, so its rollback has to bring a dropped entry back.
  for (int i = 1; i <= 5; ++i) {
    WebCredentialUpdate update = web_update_of(saved_credential(web));
    update.password = SecretString("p" + std::to_string(i));
    ASSERT_TRUE(f.service.update_credential(update));
  }
  const Uuid card = create(card_input());
  create(note_input());
  const Vault before = f.saved_vault();

  WebCredentialUpdate update = web_update_of(before.credentials[0]);
  update.password = "p6";
  update.name = "A renamed";
  update.favorite = true;
  // Deleting the first and the second credential are separate cases, because a restored one must
  // return to its own position and not to the end.
  const std::vector<std::pair<std::string, std::function<AppErrorKind()>>> changes = {
      {"create", [&] { return error_of(f.service.create_credential(web_input())); }},
      {"update", [&] { return error_of(f.service.update_credential(update)); }},
      {"clone", [&] { return error_of(f.service.clone_credential(web.to_string())); }},
      {"delete second", [&] { return error_of(f.service.delete_credential(card.to_string())); }},
      {"delete first", [&] { return error_of(f.service.delete_credential(web.to_string())); }},
      {"favourite", [&] { return error_of(f.service.set_credential_favorite(card.to_string(), true)); }},
  };
  for (const auto& [name, change] : changes) {
    for (const bool seal : {false, true}) {
      // Without this, a time left behind by the failed change could equal the old one and go
      // unnoticed.
      tick();
      if (seal) {
        f.cipher->fail("seal", AppErrorKind::CryptoFailure);
      } else {
        f.repository->fail("save", AppErrorKind::StorageFailure);
      }
      EXPECT_EQ(change(), seal ? AppErrorKind::CryptoFailure : AppErrorKind::StorageFailure) << name;
      // This also lifts the failure and reloads the session from the file, so the next round
      // starts from the same vault.
      EXPECT_EQ(vault_in_memory(), before) << name << (seal ? " (seal)" : " (save)");
      EXPECT_EQ(f.saved_vault(), before) << name;
    }
  }
  // And the next request sees no trace of them.
  ASSERT_TRUE(f.service.update_credential(update));
  const Vault after = f.saved_vault();
  const auto& history = std::get<WebCredentialData>(after.credentials[0].data).password_history;
  ASSERT_EQ(history.size(), 5u);
  // The successful update drops p0 exactly once, giving p1 to p5. A leftover from a failed attempt
  // would have pushed out more or added p5 twice.
  EXPECT_EQ(history.front().password.view(), "p1");
  EXPECT_EQ(history.back().password.view(), "p5");
}

}  // namespace
}  // namespace quillora
