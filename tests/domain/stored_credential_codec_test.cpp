/*
 * Checks how a stored credential is read from JSON and written back. Two layouts are covered: the
 * current one, where `data` holds a type tag and the fields of that kind, and an older flat one
 * that is read as a web credential. Small helpers build the JSON text, `read` turns it into a
 * Credential or an error, and `write` gives the text to compare. Tables of named rows decide what
 * is accepted or refused, while the other tests look at the values that were read.
 */
#include "domain/stored_credential_codec.hpp"

#include <gtest/gtest.h>

#include <string>

#include "domain/credential_codec.hpp"
#include "support/json/json_record.hpp"
#include "support/json/json_text_reader.hpp"

namespace quillora {
namespace {

constexpr std::string_view kId = "a8098c1a-f86e-11da-bd1a-00112444be1e";
constexpr std::string_view kFolder = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
// Two members with no comma after them, so this goes last in an object, just before the closing
// brace.
constexpr std::string_view kTimes = R"("createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00Z")";

// The number ends the id, the password and the day of the month, so it must be a single digit from
// 1 to 9. For 3 the entry has password "old3" and date 2024-04-03; 10 would make the id one digit
// too long and the day "010".
std::string history_entry(int i) {
  return R"({"id":"16fd2706-8baf-433b-82eb-8c7fada847d)" + std::to_string(i) + R"(","password":"old)" +
         std::to_string(i) + R"(","changedAt":"2024-04-0)" + std::to_string(i) + R"(T00:00:00Z"})";
}

// Entries are numbered from 1, which keeps the day valid, and `count` may not go above 9. A count
// of 0 gives "[]".
std::string history(int count) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) out += (i > 1 ? "," : "") + history_entry(i);
  return out + "]";
}

// A current-form element around `data`.
std::string current(std::string_view data, std::string_view extra = "") {
  // `data` goes in as raw JSON, so null or an array works as well as an object. `extra` lands
  // between two members and must end with its own comma when it isn't empty.
  return R"({"id":")" + std::string(kId) + R"(","name":"Mail","data":)" + std::string(data) + R"(,"favorite":true,)" +
         std::string(extra) + std::string(kTimes) + "}";
}

// Holds just the three keys a web record can't do without. It is a std::string so that the raw
// literals around it can be joined with +.
const std::string kWebFields = R"({"url":"u","username":"n","password":"p"})";

// A refused text comes back as an error whose message the tests print, so callers check the result
// before they use the credential.
json::ReadResult<Credential> read(std::string_view text) {
  json::TextReader in(text);
  Credential credential;
  QUILLORA_JSON_TRY(in.read_document([&] { return read_credential_wire(in, credential); }));
  return credential;
}

SecretString write(const Credential& credential) {
  json::SecretWriter writer;
  write_credential(writer, credential);
  return writer.take();
}

TEST(StoredCredential, ReadsTheCurrentFormsOfData) {
  // `kind` defaults to Web, so only accepted rows of another kind name it; refused rows never have
  // it checked. The positional web record lists url, username, password, history, description and
  // folderId, which is why six values pass and a seventh is refused.
  const struct {
    std::string name;
    std::string data;
    bool accepted;
    CredentialKind kind = CredentialKind::Web;
  } cases[] = {
      {"type then fields", R"({"type":"web","fields":)" + kWebFields + "}", true},
      {"fields then type", R"({"fields":)" + kWebFields + R"(,"type":"web"})", true},
      {"unit-variant tag", R"({"type":{"web":null},"fields":)" + kWebFields + "}", true},
      {"two-element array", R"(["web",)" + kWebFields + "]", true},
      {"unknown key in data", R"({"type":"web","x":[1],"fields":)" + kWebFields + "}", true},
      {"positional web record", R"({"type":"web","fields":["u","n","p",[],"",null]})", true},
      {"bank card", R"({"type":"bankCard","fields":{"cardholderName":"A","cardNumber":"4","expiration":"1","cvv":"1","pin":"1"}})", true, CredentialKind::BankCard},
      {"secure note", R"({"type":"secureNote","fields":{"content":"c"}})", true, CredentialKind::SecureNote},
      {"tag in other case", R"({"type":"Web","fields":)" + kWebFields + "}", false},
      {"unknown tag", R"({"type":"card","fields":)" + kWebFields + "}", false},
      {"type alone", R"({"type":"web"})", false},
      {"fields alone", R"({"fields":)" + kWebFields + "}", false},
      {"empty data", "{}", false},
      {"data null", "null", false},
      {"tag null", R"({"type":null,"fields":)" + kWebFields + "}", false},
      {"unit-variant tag with a value", R"({"type":{"web":1},"fields":)" + kWebFields + "}", false},
      {"unit-variant tag with two keys", R"({"type":{"web":null,"bankCard":null},"fields":)" + kWebFields + "}", false},
      {"one-element array", R"(["web"])", false},
      {"three-element array", R"(["web",)" + kWebFields + ",1]", false},
      {"fields of another kind", R"({"type":"secureNote","fields":)" + kWebFields + "}", false},
      {"bank card without pin", R"({"type":"bankCard","fields":{"cardholderName":"A","cardNumber":"4","expiration":"1","cvv":"1"}})", false},
      {"note content null", R"({"type":"secureNote","fields":{"content":null}})", false},
      {"web without url", R"({"type":"web","fields":{"username":"n","password":"p"}})", false},
      {"description null", R"({"type":"web","fields":{"url":"u","username":"n","password":"p","description":null}})", false},
      {"folderId empty", R"({"type":"web","fields":{"url":"u","username":"n","password":"p","folderId":""}})", false},
      {"folderId not a UUID", R"({"type":"web","fields":{"url":"u","username":"n","password":"p","folderId":"x"}})", false},
      {"history null", R"({"type":"web","fields":{"url":"u","username":"n","password":"p","passwordHistory":null}})", false},
      {"history entry without time", R"({"type":"web","fields":{"url":"u","username":"n","password":"p","passwordHistory":[{"id":"16fd2706-8baf-433b-82eb-8c7fada847da","password":"o"}]}})", false},
      {"positional web record too long", R"({"type":"web","fields":["u","n","p",[],"",null,1]})", false},
  };
  for (const auto& c : cases) {
    auto credential = read(current(c.data));
    // ASSERT ends the test at the first mismatch, because the kind check below needs a credential
    // to look into. The error message is read only when there is no value.
    ASSERT_EQ(credential.has_value(), c.accepted) << c.name << (credential ? "" : ": " + credential.error().message);
    if (c.accepted) {
      EXPECT_EQ(credential->kind(), c.kind) << c.name;
    }
  }
}

// A missing history, description or folder reads as an empty list, an empty string and no folder.
// On writing, the three keys appear in full as [], "" and null, so the text grows on its first
// round trip.
TEST(StoredCredential, AWebRecordWithoutItsOptionalKeysReadsWithDefaultsAndWritesThemBack) {
  auto credential = read(current(R"({"type":"web","fields":)" + kWebFields + "}"));
  ASSERT_TRUE(credential) << credential.error().message;
  const auto& web = std::get<WebCredentialData>(credential->data);
  EXPECT_TRUE(web.password_history.empty());
  EXPECT_EQ(web.description, SecretString(""));
  EXPECT_FALSE(web.folder_id.has_value());
  // The whole text is compared, which pins the order of the keys as well as their values.
  EXPECT_EQ(write(*credential).view(),
            R"({"id":"a8098c1a-f86e-11da-bd1a-00112444be1e","name":"Mail","data":{"type":"web","fields":{"url":"u",)"
            R"("username":"n","password":"p","passwordHistory":[],"description":"","folderId":null}},"favorite":true,)"
            R"("createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00Z"})");

  auto with_folder = read(current(R"({"type":"web","fields":{"url":"u","username":"n","password":"p","folderId":")" +
                                  std::string(kFolder) + R"("}})"));
  ASSERT_TRUE(with_folder);
  EXPECT_EQ(std::get<WebCredentialData>(with_folder->data).folder_id, Uuid::parse(kFolder));
  // An explicit null means the same as a missing key for folderId. That holds for this key alone
  // among the optional three: the table above refuses null for description and passwordHistory.
  auto null_folder = read(current(R"({"type":"web","fields":{"url":"u","username":"n","password":"p","folderId":null}})"));
  ASSERT_TRUE(null_folder);
  EXPECT_FALSE(std::get<WebCredentialData>(null_folder->data).folder_id.has_value());
}

TEST(StoredCredential, SkippedKeysAreNotWrittenBack) {
  // The card carries a folderId and an unknown "x" inside its fields, and a top-level "url" beside
  // `data`. Reading accepts all three but keeps none, so they are gone once the credential is
  // written again.
  auto card = read(current(
      R"({"type":"bankCard","fields":{"cardholderName":"A","cardNumber":"4","expiration":"1","cvv":"2","pin":"3","folderId":")" +
          std::string(kFolder) + R"(","x":1}})",
      R"("url":"legacy",)"));
  ASSERT_TRUE(card) << card.error().message;
  // The text is copied because the SecretString that `write` returns ends with this statement, and
  // its view can't be used after that.
  const std::string text(write(*card).view());
  EXPECT_EQ(text.find("folderId"), std::string::npos);
  EXPECT_EQ(text.find("\"x\""), std::string::npos);
  EXPECT_EQ(text.find("legacy"), std::string::npos);
}

TEST(StoredCredential, RepeatedKeysKeepTheLaterValueAtEveryDepth) {
  // Repeats sit at the top level, in `data`, in the web fields and in a history entry. The tag
  // goes from bankCard to web: had the first one won, the web fields would not have fitted a card
  // and the read would have failed.
  const std::string text = R"({"id":")" + std::string(kId) +
                           R"(","name":"first","name":"second","data":{"type":"bankCard","type":"web","fields":)"
                           R"({"url":"u","username":"n","password":"p1","password":"p2","passwordHistory":[)"
                           R"({"id":"16fd2706-8baf-433b-82eb-8c7fada847da","password":"o1","password":"o2","changedAt":"2024-04-01T00:00:00Z"}]}},)"
                           R"("favorite":true,)" + std::string(kTimes) + "}";
  auto credential = read(text);
  ASSERT_TRUE(credential) << credential.error().message;
  EXPECT_EQ(credential->name, SecretString("second"));
  const auto& web = std::get<WebCredentialData>(credential->data);
  EXPECT_EQ(web.password, SecretString("p2"));
  EXPECT_EQ(web.password_history.at(0).password, SecretString("o2"));
}

// Seven entries are more than the five normalize_vault_payload leaves, yet all come back in their
// stored order. Trimming is therefore not part of reading.
TEST(StoredCredential, KeepsALongHistoryWhole) {
  auto credential = read(current(R"({"type":"web","fields":{"url":"u","username":"n","password":"p","passwordHistory":)" +
                                 history(7) + "}}"));
  ASSERT_TRUE(credential) << credential.error().message;
  const auto& entries = std::get<WebCredentialData>(credential->data).password_history;
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries.front().password, SecretString("old1"));
  EXPECT_EQ(entries.back().password, SecretString("old7"));
}

// A `data` key selects the current form even when its value is null. The null row also has a
// password, a name, favorite and both times, enough for the older layout, so falling back to that
// layout would wrongly accept it. With no `data` key the older rules apply, and they require
// password and favorite.
TEST(StoredCredential, PicksTheFormByThePresenceOfData) {
  // An opening member with its trailing comma but no brace, so the rows add the braces themselves.
  const std::string id = R"("id":")" + std::string(kId) + R"(",)";
  const struct {
    std::string name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"current form with older keys beside it", current(R"({"type":"web","fields":)" + kWebFields + "}", R"("password":"x",)"), true},
      {"data null is the current form, refused", current("null", R"("password":"x",)"), false},
      {"older minimal", "{" + id + R"("name":"Mail","password":"p","favorite":false,)" + std::string(kTimes) + "}", true},
      {"older without password", "{" + id + R"("name":"Mail","favorite":false,)" + std::string(kTimes) + "}", false},
      {"older without favorite", "{" + id + R"("name":"Mail","password":"p",)" + std::string(kTimes) + "}", false},
      {"older description null", "{" + id + R"("name":"Mail","password":"p","description":null,"favorite":false,)" + std::string(kTimes) + "}", false},
      {"older folderId null", "{" + id + R"("name":"Mail","password":"p","folderId":null,"favorite":false,)" + std::string(kTimes) + "}", true},
      {"older folderId empty", "{" + id + R"("name":"Mail","password":"p","folderId":"","favorite":false,)" + std::string(kTimes) + "}", false},
      {"data's keys at the top level", "{" + id + R"("name":"Mail","type":"web","fields":)" + kWebFields + R"(,"favorite":false,)" + std::string(kTimes) + "}", false},
      {"string", R"("credential")", false},
      {"number", "1", false},
      {"null", "null", false},
  };
  for (const auto& c : cases) {
    auto credential = read(c.text);
    // EXPECT is enough here, since nothing after it uses the credential, and the remaining rows
    // still run after a mismatch.
    EXPECT_EQ(credential.has_value(), c.accepted) << c.name << (credential ? "" : ": " + credential.error().message);
  }
}

TEST(StoredCredential, ReadsTheOlderLayoutAsAWebCredential) {
  auto minimal = read(R"({"id":")" + std::string(kId) + R"(","name":"Mail","password":"p","favorite":true,)" +
                      std::string(kTimes) + "}");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->name, SecretString("Mail"));
  EXPECT_TRUE(minimal->favorite);
  // Keys the older object leaves out read as empty strings, an empty history and no folder.
  EXPECT_EQ(std::get<WebCredentialData>(minimal->data), (WebCredentialData{"", "", "p", {}, "", std::nullopt}));

  // The older layout as a plain list, in the order id, name, url, username, password, history,
  // description, folderId, favorite, createdAt, updatedAt. The two times differ by an hour so that
  // mixing them up would show.
  const std::string values = R"(")" + std::string(kId) + R"(","Mail","https://u","ana","p",)" + history(8) +
                             R"(,"d",")" + std::string(kFolder) + R"(",false,"2024-05-01T08:00:00Z","2024-05-01T09:00:00Z")";
  auto eleven = read("[" + values + "]");
  ASSERT_TRUE(eleven) << eleven.error().message;
  const auto& web = std::get<WebCredentialData>(eleven->data);
  EXPECT_EQ(web.url, SecretString("https://u"));
  EXPECT_EQ(web.password_history.size(), 8u);
  EXPECT_EQ(web.folder_id, Uuid::parse(kFolder));
  EXPECT_EQ(eleven->updated_at.to_file_text(), "2024-05-01T09:00:00Z");

  // The last comma stands just before updatedAt, so cutting there leaves ten values, and adding
  // ",1" makes twelve. The list must have exactly eleven.
  EXPECT_FALSE(read("[" + values.substr(0, values.rfind(',')) + "]")) << "ten values";
  EXPECT_FALSE(read("[" + values + ",1]")) << "twelve values";
}

}  // namespace
}  // namespace quillora
