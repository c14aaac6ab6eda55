/*
 * Checks the JSON text of the vault payload in both directions, and a second reader that takes
 * only the members that order copies of a vault. payload() and full_vault() supply the material:
 * the first a minimal text into which a case puts its own members, the second a filled record. The
 * codec tests settle what is accepted, which refusal is answered and the exact text written. The
 * PayloadOrder tests then use parse_vault_payload as the measure: the order reader must give the
 * same values and the same error messages, whatever the size of the pieces its input comes in.
 */
#include "domain/payload_codec.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillora {
namespace {

constexpr std::string_view kVaultId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kFolderA = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kFolderB = "16fd2706-8baf-433b-82eb-8c7fada847da";

// Leaves out passwordHistory, description and folderId, which a web credential may lack. Its
// identifier is of version 1, so the reader must take identifiers that Uuid::new_v4 could not have
// made.
const std::string kWebCredential =
    R"({"id":"a8098c1a-f86e-11da-bd1a-00112444be1e","name":"Mail","data":{"type":"web","fields":)"
    R"({"url":"https://mail.example","username":"ana","password":"pw"}},"favorite":false,)"
    R"("createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00Z"})";

// A payload text with the required keys, `extra` members before "credentials".
std::string payload(std::string_view extra = "", std::string_view credentials = "[]") {
  // The version's 3 is the first one in this text followed by a comma. Cases below rely on that
  // when they look for "3," to put another number in its place, so a changed identifier must not
  // contain a 3 at its end.
  std::string text = R"({"id":")" + std::string(kVaultId) +
                     R"(","payloadVersion":3,"createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T09:00:00Z",)";
  // Goes in as it is: unless it is empty, it must hold whole members and end with a comma, or the
  // text is no longer JSON.
  text += extra;
  text += R"("credentials":)";
  text += credentials;
  text += "}";
  return text;
}

// The levels differ in strictness. A repeated known key is refused in the vault, the settings, the
// profile and a folder, whereas an unknown key is skipped, even when it is repeated.
TEST(PayloadCodec, AppliesTheReaderPoliciesOfEachLevel) {
  // The vault's own object counts as a level too: 126 arrays make 127 levels, which are read, and
  // 129 make 130, which are refused.
  const std::string nested_129 = std::string(129, '[') + std::string(129, ']');
  const std::string nested_126 = std::string(126, '[') + std::string(126, ']');
  // Some pairs mark a border. A payloadVersion of 7 is read, so newer versions are not refused
  // here, but 65536 is one more than 16 bits hold. A clipboard time of 5 is read although it makes
  // a poor setting, so the reader checks the type and not the policy. A null is refused for
  // settings, profile and folders, though leaving the key out is allowed. White space may surround
  // the text, but a byte-order mark may not precede it.
  const struct {
    std::string name;
    std::string text;
    bool accepted;
  } cases[] = {
      {"repeated key at vault level", payload(R"("payloadVersion":3,)"), false},
      {"repeated key in settings", payload(R"("settings":{"allowCredentialSharing":true,"allowCredentialSharing":true},)"), false},
      {"repeated key in profile", payload(R"("profile":{"name":"a","name":"b"},)"), false},
      {"repeated key in a folder",
       payload(R"("folders":[{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"a","name":"b","createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00Z"}],)"),
       false},
      {"unknown keys at every level",
       payload(R"("x":{"y":[1,2]},"settings":{"z":null},"profile":{"z":1},"folders":[{"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"a","createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00Z","z":0}],)"),
       true},
      {"repeated unknown key", payload(R"("x":1,"x":2,)"), true},
      {"settings null", payload(R"("settings":null,)"), false},
      {"profile null", payload(R"("profile":null,)"), false},
      {"folders null", payload(R"("folders":null,)"), false},
      {"credentials null", payload("", "null"), false},
      {"payloadVersion 3.0", std::string(payload()).replace(payload().find("3,"), 1, "3.0"), false},
      {"payloadVersion -1", std::string(payload()).replace(payload().find("3,"), 1, "-1"), false},
      {"payloadVersion 65536", std::string(payload()).replace(payload().find("3,"), 1, "65536"), false},
      {"payloadVersion 7", std::string(payload()).replace(payload().find("3,"), 1, "7"), true},
      {"clipboard 5", payload(R"("settings":{"clipboardTtlSeconds":5},)"), true},
      {"clipboard -1", payload(R"("settings":{"clipboardTtlSeconds":-1},)"), false},
      {"clipboard 45.0", payload(R"("settings":{"clipboardTtlSeconds":45.0},)"), false},
      {"sharing as a string", payload(R"("settings":{"allowCredentialSharing":"true"},)"), false},
      {"profile name null", payload(R"("profile":{"name":null},)"), false},
      {"trailing white space", payload() + " \r\n\t", true},
      {"leading white space", " \n" + payload(), true},
      {"second value", payload() + " {}", false},
      {"trailing text", payload() + "x", false},
      {"byte-order mark", "\xEF\xBB\xBF" + payload(), false},
      {"129 nested arrays in an unknown key", payload(R"("deep":)" + nested_129 + ","), false},
      {"126 nested arrays in an unknown key", payload(R"("deep":)" + nested_126 + ","), true},
      {"not an object", "\"vault\"", false},
      {"bad vault id", std::string(payload()).replace(payload().find(kVaultId), 4, "zzzz"), false},
      {"bad time", std::string(payload()).replace(payload().find("2024-05-01T08"), 4, "24"), false},
  };
  for (const auto& c : cases) {
    auto vault = parse_vault_payload(c.text);
    // The name and, after an unexpected refusal, the reader's message are added to the failure,
    // since the loop gives no other hint of the case.
    EXPECT_EQ(vault.has_value(), c.accepted) << c.name << (vault ? "" : ": " + vault.error().message);
  }
}

TEST(PayloadCodec, RefusesEachMissingRequiredKey) {
  for (std::string_view key : {"id", "payloadVersion", "createdAt", "updatedAt", "credentials"}) {
    std::string text = payload();
    // Quotation marks are part of the search so that a name inside a longer word is not found. The
    // first match is the vault's own key, as the text holds no credentials.
    const std::size_t start = text.find("\"" + std::string(key) + "\"");
    // The value ends at the first comma or closing brace after the colon. That is enough here
    // because none of the values in this text contains either character.
    const std::size_t end = text.find_first_of(",}", text.find(':', start));
    // A member followed by another takes its comma with it. "credentials" is the last member, so
    // its end is the closing brace, which has to stay.
    text.erase(start, end - start + (text[end] == ',' ? 1 : 0));
    // With the last member gone, the comma before it stands in front of the closing brace. It must
    // go too, or the text would be refused as bad JSON and not for the missing key.
    if (text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
    auto vault = parse_vault_payload(text);
    ASSERT_FALSE(vault) << text;
    EXPECT_EQ(vault.error().message, "missing field `" + std::string(key) + "`");
  }
}

// Settings and profile may be missing, empty, incomplete or written as an array of values in
// declared order; what is not given takes its default.
TEST(PayloadCodec, MissingKeysTakeTheirDefaultsAndAreWrittenBack) {
  // The key allowOneDriveSync, with a capital D, is not the one the program writes,
  // allowOnedriveSync, so it counts as unknown and the setting stays false. The array [true] fills
  // the first setting only, which leaves 45 seconds and false for the others.
  const struct {
    std::string extra;
    VaultSettings settings;
    UserProfile profile;
  } cases[] = {
      {"", {false, 45, false}, {}},
      {R"("settings":{},"profile":{},)", {false, 45, false}, {}},
      {R"("settings":{"clipboardTtlSeconds":30},)", {false, 30, false}, {}},
      {R"("settings":{"clipboardTtlSeconds":1000,"allowOneDriveSync":true},)", {false, 1000, false}, {}},
      {R"("settings":[true],)", {true, 45, false}, {}},
      {R"("settings":[],"profile":[],)", {false, 45, false}, {}},
      {R"("profile":{"name":"Ana"},)", {}, {"Ana", "", std::nullopt}},
      {R"("profile":{"name":"Ana","avatarDataUrl":null},)", {}, {"Ana", "", std::nullopt}},
      {R"("profile":["Ana","a@b.c","data:image/png;base64,AA=="],)", {}, {"Ana", "a@b.c", SecretString("data:image/png;base64,AA==")}},
  };
  for (const auto& c : cases) {
    auto vault = parse_vault_payload(payload(c.extra));
    ASSERT_TRUE(vault) << c.extra << ": " << vault.error().message;
    EXPECT_EQ(vault->settings, c.settings) << c.extra;
    EXPECT_EQ(vault->profile, c.profile) << c.extra;
    EXPECT_TRUE(vault->folders.empty());
  }

  auto bare = parse_vault_payload(payload(R"("unknown":true,)"));
  ASSERT_TRUE(bare);
  // The unknown member is gone after writing, as the record has no place for it. The defaults, on
  // the other hand, are written out in full, including generation 0 and the two empty lists.
  EXPECT_EQ(serialize_vault_payload(*bare).view(),
            R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","payloadVersion":3,"createdAt":"2024-05-01T08:00:00Z",)"
            R"("updatedAt":"2024-05-01T09:00:00Z","settings":{"allowCredentialSharing":false,"clipboardTtlSeconds":45,)"
            R"("allowOnedriveSync":false},"profile":{"name":"","email":"","avatarDataUrl":null},"folders":[],"credentials":[],)"
            R"("generation":0,"replacedKeys":[],"lineage":[]})");
}

// Where the content stands among the vault's copies follows the record's own keys, so that a reader
// that knows only those skips it; a payload written before it stands at generation 0, naming no key.
TEST(PayloadCodec, ReadsAndWritesTheGenerationAndTheReplacedKeysAfterTheRecordsOwnKeys) {
  const std::string salt_a = "AAAAAAAAAAAAAAAAAAAAAA==";  // 16 zero bytes
  // Sixteen bytes like the first salt, but ending in 1, so the check on the last byte shows that
  // the two were read in order and to their end.
  const std::string salt_b = "////////////////////AQ==";
  auto read = parse_vault_payload(payload(R"("generation":7,"replacedKeys":[")" + salt_a + R"(",")" + salt_b + R"("],)"));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->generation, 7u);
  ASSERT_EQ(read->replaced_keys.size(), 2u);
  EXPECT_EQ(read->replaced_keys[0], KeySalt(16, 0));
  EXPECT_EQ(read->replaced_keys[1].back(), 1);
  // The input had these members before "credentials"; the written text has them after it, so the
  // order of writing does not depend on the order read.
  EXPECT_TRUE(serialize_vault_payload(*read).view().ends_with(R"("credentials":[],"generation":7,"replacedKeys":[")" +
                                                                salt_a + R"(",")" + salt_b + R"("],"lineage":[]})"));

  // Among these are a salt of the wrong length and one with a single = where two are needed. A
  // generation given twice is refused like the other known keys of the vault.
  const std::string refused[] = {
      R"("generation":-1,)",        R"("generation":1.5,)",         R"("generation":null,)",
      R"("generation":"7",)",       R"("replacedKeys":null,)",      R"("replacedKeys":[1],)",
      R"("replacedKeys":["AAAA"],)", R"("replacedKeys":["AAAAAAAAAAAAAAAAAAAAAA="],)",
      R"("generation":1,"generation":2,)",
  };
  for (const std::string& extra : refused) EXPECT_FALSE(parse_vault_payload(payload(extra))) << extra;
}

// 32 zero bytes, and 32 bytes of 0xff with a last byte of 1.
const std::string kDigestA = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const std::string kDigestB = "/////////////////////////////////////////wE=";

// The contents a payload was written from follow the replaced keys; a payload written before them
// names none. Any number is read, each the canonical Base64 of a whole digest.
TEST(PayloadCodec, ReadsAndWritesTheLineageAfterTheReplacedKeys) {
  // The lineage stands before the generation here and must still be written as the last member.
  auto read = parse_vault_payload(payload(R"("lineage":[")" + kDigestA + R"(",")" + kDigestB + R"("],"generation":2,)"));
  ASSERT_TRUE(read) << read.error().message;
  // The array has no defined content until fill() has run, so the last byte may be set only
  // afterwards.
  ContentDigest b;
  b.fill(0xff);
  b.back() = 1;
  EXPECT_EQ(read->lineage, (std::vector<ContentDigest>{ContentDigest{}, b}));
  EXPECT_TRUE(serialize_vault_payload(*read).view().ends_with(R"("generation":2,"replacedKeys":[],"lineage":[")" + kDigestA +
                                                                R"(",")" + kDigestB + R"("]})"));
  auto before_lineages = parse_vault_payload(payload());
  ASSERT_TRUE(before_lineages);
  EXPECT_TRUE(before_lineages->lineage.empty());

  // Six entries more than VAULT_LINEAGE_KEPT, all of them the same digest. They must all come
  // back: reading neither cuts the list to the number kept nor drops repeated entries.
  std::string many = R"("lineage":[)";
  for (std::size_t i = 0; i < VAULT_LINEAGE_KEPT + 6; ++i) many += (i == 0 ? "\"" : ",\"") + kDigestA + "\"";
  auto long_lineage = parse_vault_payload(payload(many + "],"));
  ASSERT_TRUE(long_lineage) << long_lineage.error().message;
  EXPECT_EQ(long_lineage->lineage.size(), VAULT_LINEAGE_KEPT + 6);

  // A digest has 32 bytes, or 256 bits. They take 43 Base64 characters of 6 bits, 258 in all, and
  // one =. The two bits left over must be 0, so that a digest has just one spelling; this is the
  // case with B as the last character.
  const struct {
    std::string name;
    std::string extra;
  } refused[] = {
      {"31 bytes", R"("lineage":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=="],)"},
      {"33 bytes", R"("lineage":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"],)"},
      {"a salt's 16 bytes", R"("lineage":["AAAAAAAAAAAAAAAAAAAAAA=="],)"},
      {"bits set past the last byte", R"("lineage":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAB="],)"},
      {"no padding", R"("lineage":["AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"],)"},
      {"URL-safe alphabet", R"("lineage":["_________________________________________8="],)"},
      {"white space inside", R"("lineage":["AAAAAAAAAAAAAAAAAAAAA AAAAAAAAAAAAAAAAAAAAA="],)"},
      {"a number inside", R"("lineage":[1],)"},
      {"null inside", R"("lineage":[null],)"},
      {"a string", R"("lineage":")" + kDigestA + R"(",)"},
      {"an object", R"("lineage":{},)"},
      {"null", R"("lineage":null,)"},
      {"repeated", R"("lineage":[],"lineage":[],)"},
  };
  for (const auto& c : refused) {
    const auto vault = parse_vault_payload(payload(c.extra));
    EXPECT_FALSE(vault) << c.name;
  }
}

TEST(PayloadCodec, ReadsThePositionalVaultForm) {
  // The values without their names, in declared order: id, version, the two times, settings,
  // profile, folders and credentials. Of the two closing brackets the first ends the credentials
  // and the second the vault.
  const std::string all_eight = std::string(R"([")") + std::string(kVaultId) +
                                R"(",3,"2024-05-01T08:00:00Z","2024-05-01T09:00:00Z",{},{},[],[)" + kWebCredential + "]]";
  auto vault = parse_vault_payload(all_eight);
  ASSERT_TRUE(vault) << vault.error().message;
  EXPECT_EQ(vault->credentials.size(), 1u);

  // Only the credentials are missing. They have no default, so the array is refused, unlike one
  // that ends before the generation.
  const std::string seven = std::string(R"([")") + std::string(kVaultId) +
                            R"(",3,"2024-05-01T08:00:00Z","2024-05-01T09:00:00Z",{},{},[]])";
  EXPECT_FALSE(parse_vault_payload(seven));
  // The generation, the replaced keys and the lineage follow, and nothing after them.
  auto with_generation = parse_vault_payload(all_eight.substr(0, all_eight.size() - 1) + ",4]");
  ASSERT_TRUE(with_generation) << with_generation.error().message;
  EXPECT_EQ(with_generation->generation, 4u);
  // Drops the closing bracket of the eight values to go on with the generation, an empty list of
  // replaced keys and a lineage. A place cannot be skipped, which is why the empty list is
  // written.
  auto with_lineage = parse_vault_payload(all_eight.substr(0, all_eight.size() - 1) + ",4,[],[\"" + kDigestB + "\"]]");
  ASSERT_TRUE(with_lineage) << with_lineage.error().message;
  ASSERT_EQ(with_lineage->lineage.size(), 1u);
  EXPECT_EQ(with_lineage->lineage[0][0], 0xff);
  // This makes twelve values where the record has eleven, and a surplus value is refused even when
  // it is empty.
  EXPECT_FALSE(parse_vault_payload(all_eight.substr(0, all_eight.size() - 1) + ",4,[],[],[]]"));

  // A folder may be positional too, with id, name and the two times. Below, the same folder
  // without its times is refused, as they have no default.
  auto folder = parse_vault_payload(payload(std::string(R"("folders":[[")") + std::string(kFolderA) +
                                            R"(","Work","2024-05-01T08:00:00Z","2024-05-01T08:00:00Z"]],)"));
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(folder->folders.at(0).name, SecretString("Work"));
  EXPECT_FALSE(parse_vault_payload(payload(std::string(R"("folders":[[")") + std::string(kFolderA) + R"(","Work"]],)")));
}

// Credentials are read while the text is parsed; the refusal answered must still be the one of the
// first faulty key in declared order, and within the list the one of the first faulty element.
TEST(PayloadCodec, AnswersTheFirstFaultInKeyOrderWhereverTheCredentialsStand) {
  std::string favorite_as_text = kWebCredential;
  favorite_as_text.replace(favorite_as_text.find("false"), 5, "\"no\"");
  // Fourteen characters are the whole member "name":"Mail" with its comma, so the rest remains
  // valid JSON and only the name is missing.
  std::string without_name = kWebCredential;
  without_name.erase(without_name.find(R"("name":"Mail",)"), 14);
  const std::string bad_id = std::string(payload()).replace(payload().find(kVaultId), 4, "zzzz");
  // In the first case the credentials come first in the text. The substr() takes the members of
  // bad_id without the opening brace and without the comma before its own credentials. The reader
  // meets the missing name first but must answer with the bad identifier, because id is declared
  // before credentials. In the second case both elements are faulty, and the message about the
  // boolean belongs to the earlier one.
  const struct {
    std::string name;
    std::string text;
    std::string message;  // empty: accepted with one credential
  } cases[] = {
      {"credentials first, bad id after them",
       R"({"credentials":[)" + without_name + "]," + bad_id.substr(1, bad_id.find(R"("credentials")") - 2) + "}",
       "invalid value: string, expected a UUID string"},
      {"two faulty credentials", payload("", "[" + kWebCredential + "," + favorite_as_text + "," + without_name + "]"),
       "invalid type: string, expected a boolean"},
      {"faulty credential and bad settings", payload(R"("settings":{"clipboardTtlSeconds":-1},)", "[" + without_name + "]"),
       "invalid value: integer `-1`, expected u64"},
      {"credentials repeated", payload(R"("credentials":[],)", "[" + kWebCredential + "]"), "duplicate field `credentials`"},
      {"credentials as an object", payload("", "{}"), "invalid type: map, expected a sequence"},
      {"a list named credentials elsewhere",
       payload(R"("x":{"credentials":[1]},"profile":{"credentials":[2]},)", "[" + kWebCredential + "]"), ""},
  };
  for (const auto& c : cases) {
    auto vault = parse_vault_payload(c.text);
    // An empty message marks the case that must be read. The one credential shows that the lists
    // of the same name inside "x" and the profile were not taken for the vault's own.
    if (c.message.empty()) {
      ASSERT_TRUE(vault) << c.name << ": " << vault.error().message;
      EXPECT_EQ(vault->credentials.size(), 1u) << c.name;
    } else {
      ASSERT_FALSE(vault) << c.name;
      EXPECT_EQ(vault.error().message, c.message) << c.name;
    }
  }
}

// This differs from the vault, its settings, its profile and its folders, where a repeated known
// key is refused.
TEST(PayloadCodec, RepeatedKeyInsideACredentialKeepsTheLaterValue) {
  std::string credential = kWebCredential;
  // Replacing zero characters inserts the text, so "first" stands before "pw" and the later value
  // has to win.
  credential.replace(credential.find(R"("password":"pw")"), 0, R"("password":"first",)");
  credential.replace(credential.find(R"("name":"Mail")"), 0, R"("name":"Earlier",)");
  auto vault = parse_vault_payload(payload("", "[" + credential + "]"));
  ASSERT_TRUE(vault) << vault.error().message;
  EXPECT_EQ(vault->credentials.at(0).name, SecretString("Mail"));
  EXPECT_EQ(std::get<WebCredentialData>(vault->credentials.at(0).data).password, SecretString("pw"));
}

// Gives a vault with each kind of credential, optional values both set and empty, texts with
// characters that need escapes and times with and without a fraction. The tests below compare
// against its exact values, so a change here has to be followed there.
Vault full_vault() {
  const auto at = [](std::int64_t seconds, std::uint32_t nanos = 0) { return UtcInstant{seconds, nanos}; };
  Vault vault;
  vault.id = *Uuid::parse(kVaultId);
  vault.created_at = at(1'714'550'400);
  // This is 100 seconds and 480516700 ns after the creation time, which is written as
  // 08:01:40.480516700.
  vault.updated_at = at(1'714'550'500, 480'516'700);
  vault.settings = {true, 30, true};
  vault.profile = {"Ana \"A\"", "ana@example.com", SecretString("data:image/png;base64,iVBORw0KGgo=")};
  vault.folders.push_back({*Uuid::parse(kFolderA), "Trabajo", at(1'714'550'401), at(1'714'550'402, 250'000'000)});
  vault.folders.push_back({*Uuid::parse(kFolderB), "Casa\n", at(1'714'550'403), at(1'714'550'403)});

  // The password in use is pw-6; the history left empty here gets the five older ones from the
  // loop.
  WebCredentialData web{"https://mail.example", "ana", "pw-6", {}, "línea 1\tlínea 2", *Uuid::parse(kFolderA)};
  for (std::uint8_t i = 1; i <= 5; ++i) {
    Uuid id;
    id.bytes.fill(i);
    // The entries are one second apart, starting with the oldest, and have 1000 to 5000 ns each,
    // so a swapped pair or a lost fraction shows. std::to_string takes i as a number, although its
    // type is a character type.
    web.password_history.push_back({id, SecretString("pw-" + std::to_string(i)), at(1'714'550'410 + i, i * 1000)});
  }
  Uuid ids[3];
  // Identifiers made of one repeated byte have neither the version nor the variant of a new one.
  // They must be written and read back just the same.
  for (std::uint8_t i = 0; i < 3; ++i) ids[i].bytes.fill(static_cast<std::uint8_t>(0xA0 + i));
  // The web data is moved into the vault, so web must not be used after this line.
  vault.credentials.push_back({ids[0], "Mail", std::move(web), true, at(1'714'550'404), at(1'714'550'420)});
  vault.credentials.push_back(
      {ids[1], "Visa", BankCardData{"ANA GARCIA", "4111111111111111", "12/30", "123", "0000"}, false, at(1'714'550'405), at(1'714'550'405)});
  vault.credentials.push_back(
      {ids[2], "Nota", SecureNoteData{"\\secret\\ \x01", std::nullopt}, false, at(1'714'550'406), at(1'714'550'407)});
  vault.lineage = {ContentDigest{}, ContentDigest{}};
  vault.lineage[1].fill(0x5a);
  return vault;
}

TEST(PayloadCodec, AWholeVaultWritesCompactlyInDeclaredOrderAndReadsBackEqual) {
  const Vault vault = full_vault();
  const SecretString text = serialize_vault_payload(vault);
  // A view into text, which has to live as long as t is used.
  const std::string_view t = text.view();

  // Times carry as many digits as they need, in groups of three: none for a whole second, .250 for
  // 250000000 ns and all nine for 480516700 ns.
  EXPECT_TRUE(t.starts_with(R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","payloadVersion":3,"createdAt":"2024-05-01T08:00:00Z",)"
                            R"("updatedAt":"2024-05-01T08:01:40.480516700Z","settings":{"allowCredentialSharing":true,)"
                            R"("clipboardTtlSeconds":30,"allowOnedriveSync":true},"profile":{"name":"Ana \"A\"",)"
                            R"("email":"ana@example.com","avatarDataUrl":"data:image/png;base64,iVBORw0KGgo="},"folders":[)"
                            R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"Trabajo","createdAt":"2024-05-01T08:00:01Z",)"
                            R"("updatedAt":"2024-05-01T08:00:02.250Z"},{"id":"16fd2706-8baf-433b-82eb-8c7fada847da",)"
                            R"("name":"Casa\n",)"))
      << t;
  // The first history entry has i = 1, so its time is 11 seconds after 08:00:00 and 1000 ns,
  // written with six digits as .000001.
  EXPECT_NE(t.find(R"({"id":"a0a0a0a0-a0a0-a0a0-a0a0-a0a0a0a0a0a0","name":"Mail","data":{"type":"web","fields":{)"
                   R"("url":"https://mail.example","username":"ana","password":"pw-6","passwordHistory":[)"
                   R"({"id":"01010101-0101-0101-0101-010101010101","password":"pw-1","changedAt":"2024-05-01T08:00:11.000001Z"},)"),
            std::string_view::npos);
  EXPECT_NE(t.find(R"(],"description":"línea 1\tlínea 2","folderId":"7c9e6679-7425-40de-944b-e07fc1f90ae7"}},)"
                   R"("favorite":true,"createdAt":"2024-05-01T08:00:04Z","updatedAt":"2024-05-01T08:00:20Z"})"),
            std::string_view::npos);
  EXPECT_NE(t.find(R"("data":{"type":"bankCard","fields":{"cardholderName":"ANA GARCIA","cardNumber":"4111111111111111",)"
                   R"("expiration":"12/30","cvv":"123","pin":"0000"}},"favorite":false,)"),
            std::string_view::npos);
  EXPECT_NE(t.find(R"("data":{"type":"secureNote","fields":{"content":"\\secret\\ \u0001","folderId":null}})"),
            std::string_view::npos);

  auto read = parse_vault_payload(t);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, vault);
  // Writing what was read must give the same text again, so a vault that is loaded and saved
  // unchanged keeps its payload.
  EXPECT_EQ(serialize_vault_payload(*read), text);
}

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

// Written into a buffer made for it, the text is the same as serialize_vault_payload's, with the room
// asked for after it; texts full of escapes, longer than the room first estimated, included.
TEST(PayloadCodec, WritesIntoOneBufferOfItsSizeWithRoomAfterIt) {
  Vault escaped = full_vault();
  // Each of these characters takes six in the text, so 5000 become 30000. The quotation marks in
  // the name below double from 3000 to 6000. An estimate from the plain lengths is far too small
  // for both.
  std::get<SecureNoteData>(escaped.credentials[2].data).content = SecretString(std::string(5000, '\x01'));
  escaped.credentials[0].name = SecretString(std::string(3000, '"'));
  for (const Vault& vault : {full_vault(), escaped}) {
    const SecretString text = serialize_vault_payload(vault);
    SecretBuffer buffer;
    // The result is the length of the text alone. The 16 bytes of room asked for come after it and
    // are not counted.
    const std::size_t size = write_vault_payload(vault, buffer, 16);
    ASSERT_EQ(size, text.size());
    EXPECT_GE(buffer.size(), size + 16);
    // Only the first size bytes are compared, since the room behind them is no part of the text.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(buffer.data()), size), text.view());
  }
}

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

// Copies nothing: the span points into the text, which must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The order members read in pieces of every size, cut anywhere (inside escapes, between a backslash
// and what it escapes, inside the members themselves), as whole.
json::ReadResult<PayloadOrder> read_in_pieces(std::string_view text, std::size_t piece) {
  // The pieces are handed over in order, and the answer comes from finish() once the last one is
  // in. For an empty text take() is never called, so finish() alone has to refuse it. The piece
  // size must be at least 1, or the loop would not move on; the last piece may be shorter, as
  // substr() stops at the end of the text.
  PayloadOrderReading reading;
  for (std::size_t at = 0; at < text.size(); at += piece) reading.take(bytes_of(text.substr(at, piece)));
  return reading.finish();
}

// What reading the order members gives is what parsing the whole payload gives of them, for the
// program's own texts (escapes and quotation marks in every record, names of the order members inside
// the records), the positional form, members' names written in escapes and a NUL byte after the record
// (the whole parse ends the text there).
TEST(PayloadOrder, ReadsTheOrderMembersAsTheWholeParseDoesInPiecesOfEverySize) {
  Vault vault = full_vault();
  vault.generation = 12;
  vault.replaced_keys = {KeySalt(16, 0), KeySalt(16, 0xff)};
  // The name looks like order members, with quotation marks and backslashes of its own. A reader
  // that searched for the names without following the strings would take generation 99 from here
  // and not the real 12.
  vault.profile.name = SecretString(R"(\"generation\":99,"replacedKeys":["x"],"lineage":[1]\\)");
  const SecretString program = serialize_vault_payload(vault);
  const std::string salt = R"("AAAAAAAAAAAAAAAAAAAAAA==")";
  // In the positional form the order values are found by counting places, so what stands before
  // them must be skipped correctly. The profile's name holds an escaped quotation mark and a
  // closing bracket, which end neither the string nor the array.
  const std::string positional = std::string(R"([")") + std::string(kVaultId) +
                                 R"(",2,"2024-05-01T08:00:00Z","2024-05-01T09:00:00Z",{},{"name":"\"]"},[],[)" +
                                 kWebCredential + "],7,[" + salt + "],[\"" + kDigestB + "\"]]";
  // The generation inside the settings is just an unknown key there. The vault has none of its
  // own, so its generation is 0.
  const std::string nested = payload(R"("settings":{"generation":5},)", "[" + kWebCredential + "]");
  const std::string escaped_name = payload(R"("\u0067eneration":4,"line\u0061ge":[")" + kDigestA + R"("],)");
  // Here the names are written wholly in escapes. The ten letters of generation take 60
  // characters, so the length of a name in the text says nothing about whether it can be one of
  // the known ones.
  const std::string all_escapes = payload(
      R"("\u0067\u0065\u006e\u0065\u0072\u0061\u0074\u0069\u006f\u006e":9,)"
      R"("\u0072\u0065\u0070\u006c\u0061\u0063\u0065\u0064\u004b\u0065\u0079\u0073":[)" + salt + "],");
  // The length is given because the text begins with a NUL byte, where a plain C string would end.
  // What follows the first NUL is no JSON and must not count.
  const std::string nul_after = payload() + std::string("\0\0 x}", 5);
  for (const std::string_view text : {program.view(), std::string_view(positional), std::string_view(nested),
                                      std::string_view(escaped_name), std::string_view(all_escapes),
                                      std::string_view(nul_after)}) {
    SCOPED_TRACE(text.substr(0, 60));
    // The whole parse supplies the expected values, and it must succeed first, or there would be
    // nothing to compare with.
    const auto whole = parse_vault_payload(text);
    ASSERT_TRUE(whole) << whole.error().message;
    // Starts with the text as one piece. In pieces of one byte each escape and each name is cut at
    // every possible place; the larger sizes put the cuts elsewhere.
    for (const std::size_t piece : {text.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
      const auto order = read_in_pieces(text, piece);
      ASSERT_TRUE(order) << piece << ": " << order.error().message;
      EXPECT_EQ(order->id, whole->id);
      EXPECT_EQ(order->payload_version, whole->payload_version);
      EXPECT_EQ(order->generation, whole->generation);
      EXPECT_EQ(order->replaced_keys, whole->replaced_keys);
      EXPECT_EQ(order->lineage, whole->lineage);
    }
    // The call that takes the text at once is checked apart from the reading in pieces.
    const auto order = read_vault_payload_order(bytes_of(text));
    ASSERT_TRUE(order) << order.error().message;
    EXPECT_EQ(order->lineage, whole->lineage);
  }
  const auto order = read_vault_payload_order(bytes_of(program.view()));
  ASSERT_TRUE(order);
  // These values come from the vault itself, not from the other reader, so a mistake that both
  // readers shared would show here.
  EXPECT_EQ(order->generation, 12u);
  EXPECT_EQ(order->lineage, vault.lineage);
}

// The order is refused wherever the whole parse refuses the payload: for the vault record itself, and
// for a fault anywhere inside it, a record among thousands included. The refusal is the same, read
// whole or in pieces of any size.
TEST(PayloadOrder, RefusesWhatTheWholeParseRefuses) {
  std::string bad_favorite = kWebCredential;
  bad_favorite.replace(bad_favorite.find("false"), 5, "\"no\"");
  std::string mismatched = kWebCredential;
  // The last brace closes the credential's object, so the brackets still balance in number but not
  // in kind.
  mismatched.replace(mismatched.rfind('}'), 1, "]");
  std::string bad_folder_id = kWebCredential;
  // Puts the first eight digits of an identifier where a whole one is needed. The JSON is correct,
  // so only a check of the value itself can refuse it.
  bad_folder_id.replace(bad_folder_id.find(R"("password":"pw")"), 0, R"("folderId":"7c9e6679",)");
  std::string bad_history = kWebCredential;
  // The entry has an id and a password but no changedAt. The fault lies three levels inside the
  // credential, in a part that has nothing to do with the order.
  bad_history.replace(bad_history.find(R"("password":"pw")"), 0, R"("passwordHistory":[{"id":")" + std::string(kFolderA) +
                                                                       R"(","password":"old"}],)");
  const std::string folder = std::string(R"({"id":")") + std::string(kFolderA) +
                             R"(","name":"Work","createdAt":"2024-05-01T08:00:00Z","updatedAt":"2024-05-01T08:00:00Z"})";
  std::string many;
  // Two hundred good credentials, each with its comma, to stand before the bad one, so that the
  // fault comes late and in pieces long after the start.
  for (int i = 0; i < 200; ++i) many += kWebCredential + ",";
  // Many of these faults lie outside the order members, in credentials, folders, profile or
  // settings, where a reader that merely skipped over them would notice nothing. The cases with a
  // NUL byte give the length of their literal, which would otherwise end at that byte. Inside the
  // record a NUL is refused, while the test above has one accepted after it.
  const struct {
    std::string name;
    std::string text;
  } refused[] = {
      {"nothing", ""},
      {"white space", "   "},
      {"a string", R"("a string")"},
      {"cut short", payload().substr(0, payload().size() - 1)},
      {"a closing brace too many", payload() + "}"},
      {"trailing text", payload() + " x"},
      {"two numbers for the generation", payload(R"("generation":9 9,)")},
      {"generation repeated", payload(R"("generation":1,"generation":2,)")},
      {"generation as a string", payload(R"("generation":"7",)")},
      {"a salt too short", payload(R"("replacedKeys":["AAAA"],)")},
      {"a digest too short", payload(R"("lineage":["AAAA"],)")},
      {"a version alone", R"({"payloadVersion":3})"},
      {"id alone missing the rest", R"({"id":")" + std::string(kVaultId) + R"("})"},
      {"a key with no value", R"({"id":")" + std::string(kVaultId) + R"(",3})"},
      {"a positional form too long",
       std::string(R"([")") + std::string(kVaultId) + R"(",3,"2024-05-01T08:00:00Z","2024-05-01T08:00:00Z",{},{},[],[],9,[],[],0])"},
      {"createdAt repeated", payload(R"("createdAt":"2024-05-01T08:00:00Z",)")},
      {"settings null", payload(R"("settings":null,)")},
      {"folders as an object", payload(R"("folders":{},)")},
      {"profile as a string", payload(R"("profile":"Ana",)")},
      {"a time as a number", payload().replace(payload().find(R"("2024-05-01T08)"), 22, "1714550400")},
      {"credentials missing", payload().substr(0, payload().find(R"("credentials")") - 1) + "}"},
      {"a NUL byte after a value", payload(std::string("\"generation\":4\0,", 16))},
      {"a NUL byte before the closing brace", payload().insert(payload().size() - 1, 1, '\0')},
      {"a NUL byte first", std::string(1, '\0') + payload()},
      {"a NUL byte inside a credential", payload("", std::string("[{\"x\":1\0}]", 10))},
      {"a trailing comma among the credentials", payload("", "[" + kWebCredential + ",]")},
      {"a trailing comma inside a credential", payload("", "[" + kWebCredential.substr(0, kWebCredential.size() - 1) + ",}]")},
      {"a bracket closing a credential's object", payload("", "[" + mismatched + "]")},
      {"a credential's field of another kind", payload("", "[" + many + bad_favorite + "]")},
      {"a credential's folder that is no identifier", payload("", "[" + bad_folder_id + "]")},
      {"a history entry missing its time", payload("", "[" + bad_history + "]")},
      {"a credential that is a number", payload("", "[" + kWebCredential + ",1]")},
      {"a folder whose id is no identifier", payload("\"folders\":[" + folder + "," +
                                                     std::string(folder).replace(8, 8, "zzzzzzzz") + "],")},
      {"a folder missing its name", payload("\"folders\":[" + std::string(folder).replace(folder.find(R"("name")"), 14, "") + "],")},
      {"a profile name that is a number", payload(R"("profile":{"name":1},)")},
      {"a clipboard time below zero", payload(R"("settings":{"clipboardTtlSeconds":-1},)")},
      {"an unknown member holding no JSON", payload(R"("x":[1,],)")},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const auto whole = parse_vault_payload(c.text);
    // Makes sure that the case is refused at all before its message is used as the measure.
    ASSERT_FALSE(whole);
    const auto order = read_vault_payload_order(bytes_of(c.text));
    ASSERT_FALSE(order);
    // Equal messages mean that both readers settle on the same fault, even where a text could be
    // refused for more than one.
    EXPECT_EQ(order.error().message, whole.error().message);
    // The last size is one more than the length, which gives the text as one piece and, for the
    // case with no text at all, still a size above 0.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, c.text.size() + 1}) {
      const auto in_pieces = read_in_pieces(c.text, piece);
      ASSERT_FALSE(in_pieces) << piece;
      EXPECT_EQ(in_pieces.error().message, whole.error().message) << piece;
    }
  }
}

}  // namespace
}  // namespace quillora
