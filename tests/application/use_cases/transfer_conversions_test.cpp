/*
 * Checks the conversions an import and export rely on by calling them directly, with no vault or
 * session behind them. A path is reduced to a file name, a transfer record becomes a credential,
 * and a record yields the key by which duplicates are recognised. The cases fix which texts lose
 * their outer spaces, which are kept as read, and which records are refused. A fake random source
 * and a fake clock supply identifiers and times.
 */
#include "application/use_cases/transfer_conversions.hpp"

#include <gtest/gtest.h>

#include "application/use_cases/import_preview.hpp"
#include "fakes/fake_clocks.hpp"
#include "fakes/fake_random_source.hpp"

namespace quillora {
namespace {

using Web = CredentialTransferRecord::Web;
using BankCard = CredentialTransferRecord::BankCard;
using SecureNote = CredentialTransferRecord::SecureNote;

TEST(TransferConversionsTest, FileNameIsTheLastComponentOfThePath) {
  // An empty optional means the path names no file. A trailing slash and a "." component are
  // passed over, so "/home/ana/./" gives "ana", but a final ".." gives nothing.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"/home/ana/export.qz", "export.qz"},
      {"export.qz", "export.qz"},
      {"/home/ana/export.qz/", "export.qz"},
      {"/home/ana/./", "ana"},
      {"/home/ana/a\\b.qz", "a\\b.qz"},  // a backslash is part of a Linux file name
      {"/", std::nullopt},
      {"", std::nullopt},
      {"/home/ana/..", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
}

TEST(TransferConversionsTest, BuildingTrimsWhatTheRulesTrimAndKeepsSecretsAsRead) {
  testing::FakeRandomSource random;
  testing::FakeUtcClock clock;
  const Uuid folder = Uuid::new_v4(random);
  const auto web = build_credential_from_transfer_record(
      {Web{" Mail ", " https://mail.example ", " ana ", " pass ", " notes ", SecretString("ignored"), true}}, folder,
      random, clock);
  ASSERT_TRUE(web.has_value());
  EXPECT_EQ(web->name.view(), "Mail");
  const auto& data = std::get<WebCredentialData>(web->data);
  EXPECT_EQ(data.url.view(), "https://mail.example");
  EXPECT_EQ(data.username.view(), "ana");
  // The password keeps both outer spaces, since they may be part of the secret, while the
  // description beside it is trimmed.
  EXPECT_EQ(data.password.view(), " pass ");
  EXPECT_EQ(data.description.view(), "notes");
  EXPECT_EQ(data.folder_id, folder);
  EXPECT_TRUE(web->favorite);
  EXPECT_EQ(web->created_at, UtcInstant::now(clock));
  EXPECT_EQ(web->updated_at, web->created_at);

  const auto card = build_credential_from_transfer_record(
      {BankCard{" Visa ", " Ana ", "4111 1111 1111 1111", " 12/29 ", "123", "0000", false}}, folder, random, clock);
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->name.view(), "Visa");
  EXPECT_EQ(std::get<BankCardData>(card->data), (BankCardData{"Ana", "4111 1111 1111 1111", "12/29", "123", "0000"}));

  const auto note = build_credential_from_transfer_record({SecureNote{" Nota ", " texto ", std::nullopt, false}},
                                                          std::nullopt, random, clock);
  ASSERT_TRUE(note.has_value());
  // A note's content is its secret and keeps its spaces, unlike the description of a web record.
  EXPECT_EQ(std::get<SecureNoteData>(note->data), (SecureNoteData{" texto ", std::nullopt}));

  // Each record breaks one rule: a name blank after trimming, an empty password, one of 4097
  // characters, a four-digit card number, month 13, and an empty note.
  const CredentialTransferRecord refused[] = {
      {Web{"   ", "u", "n", "p", "", std::nullopt, false}},
      {Web{"W", "u", "n", "", "", std::nullopt, false}},
      {Web{"W", "u", "n", SecretString(std::string(4097, 'p')), "", std::nullopt, false}},
      {BankCard{"V", "Ana", "4111", "12/29", "123", "0000", false}},
      {BankCard{"V", "Ana", "4111111111111111", "13/29", "123", "0000", false}},
      {SecureNote{"N", "", std::nullopt, false}},
  };
  for (const auto& record : refused) {
    const auto built = build_credential_from_transfer_record(record, std::nullopt, random, clock);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), AppError(AppErrorKind::InvalidImportFile));
  }
}

TEST(TransferConversionsTest, DuplicateKeysUseTheFullLowerCaseOfTheTrimmedTexts) {
  const auto key = [](std::string_view url, std::string_view username) {
    return import_duplicate_key(
        CredentialTransferRecord{Web{"n", SecretString(url), SecretString(username), "p", "", std::nullopt, false}});
  };
  // Trimming covers the tab and the no-break space as well as plain spaces, and both the url and
  // the username are lower-cased.
  EXPECT_EQ(key(" HTTPS://Mail.Example\t", "\u00A0ANA "), key("https://mail.example", "ana"));
  EXPECT_EQ(key("https://x", "ΟΔΟΣ")->username.view(), "οδος");  // a final capital sigma becomes ς
  EXPECT_EQ(key("https://x", "İ")->username.view(), "i\u0307");  // one character may become two
  EXPECT_NE(key("https://x", "ana"), key("https://x", "anna"));
  // Cards and notes yield no key, so an import cannot flag them as duplicates.
  EXPECT_FALSE(import_duplicate_key(CredentialTransferRecord{BankCard{"V", "Ana", "1", "12/29", "1", "1", false}}));
  EXPECT_FALSE(import_duplicate_key(CredentialTransferRecord{SecureNote{"N", "c", std::nullopt, false}}));
}

}  // namespace
}  // namespace quillora
