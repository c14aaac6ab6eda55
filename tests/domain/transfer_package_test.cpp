/*
 * Pins the JSON of the transfer package: its written bytes, the two record forms that can be read,
 * and the inputs that neither form allows. web(), card() and note() build records, while kWebText
 * and package_text() give the matching text for the tests to edit. Reading yields a variant
 * holding either the current package, whose records carry a "type" tag, or the older one without
 * tags. Older records then go through convert_legacy_transfer_records to become current ones.
 */
#include "domain/transfer_package.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillora {
namespace {

using Web = CredentialTransferRecord::Web;
using BankCard = CredentialTransferRecord::BankCard;
using SecureNote = CredentialTransferRecord::SecureNote;

std::vector<std::uint8_t> package_bytes(std::string_view text) { return {text.begin(), text.end()}; }
// Copies the secret bytes into a plain string so that they can be compared with the expected text
// and searched.
std::string text_of(const SecretBytes& b) { return {b.begin(), b.end()}; }

// The 250,000,000 nanoseconds are the ".250" in package_text(), which repeats this instant as
// text; change both together.
const UtcInstant kExportedAt{1'714'550'400, 250'000'000};  // 2024-05-01T08:00:00.250Z

// No folder and a folder with an empty name are different values: web() holds nullopt, web("B",
// "") holds an empty text.
CredentialTransferRecord web(std::string_view name = "Correo", std::optional<std::string_view> folder = std::nullopt) {
  return {Web{SecretString(name), "https://mail.example", "ana", "s3cret", "trabajo",
              folder ? std::optional(SecretString(*folder)) : std::nullopt, false}};
}
// Bank cards have no folder, so the last value is the favourite flag, set here to differ from the
// other two records.
CredentialTransferRecord card() {
  return {BankCard{"Visa", "Ana Pérez", "4111111111111111", "12/29", "123", "0000", true}};
}
CredentialTransferRecord note() { return {SecureNote{"Nota", "línea 1\nlínea 2", SecretString("Personal"), false}}; }

// The text of web() with every key present, including the null folder and the false favourite.
// Tests cut and replace parts of it by exact match, so its key order and spacing matter to them.
constexpr std::string_view kWebText =
    "{\"type\":\"web\",\"name\":\"Correo\",\"url\":\"https://mail.example\",\"username\":\"ana\",\"password\":"
    "\"s3cret\",\"description\":\"trabajo\",\"folder\":null,\"favorite\":false}";

// The version is passed as text so that a case can write a number too large for the field, such as
// 65536.
std::string package_text(std::string_view records, std::string_view version = "3") {
  return "{\"payloadVersion\":" + std::string(version) +
         ",\"exportedAt\":\"2024-05-01T08:00:00.250Z\",\"credentials\":[" + std::string(records) + "]}";
}

// A failed read is reported without stopping the test, and a default-constructed wire is returned
// so that the caller still has something to inspect.
CredentialTransferPackageWire read(std::string_view text) {
  auto wire = read_transfer_package(package_bytes(text));
  EXPECT_TRUE(wire.has_value()) << text << ": " << (wire ? "" : wire.error().message);
  return wire ? std::move(*wire) : CredentialTransferPackageWire();
}

// The reference points into `wire`, so with a temporary argument it must be used within the same
// expression. The fallback is static because a reference to it leaves the function.
const CredentialTransferPackage& current(const CredentialTransferPackageWire& wire) {
  EXPECT_TRUE(std::holds_alternative<CredentialTransferPackage>(wire));
  static const CredentialTransferPackage empty;
  const auto* package = std::get_if<CredentialTransferPackage>(&wire);
  return package ? *package : empty;
}

// Edits the first match only. In a whole package that may be a top-level key, since those come
// before the records.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(TransferPackageTest, WritesCompactRecordsWithEveryKey) {
  CredentialTransferPackage package{3, kExportedAt, {web()}};
  EXPECT_EQ(text_of(serialize_transfer_package(package)), package_text(kWebText));

  package.credentials = {card(), note()};
  // Card keys are written in snake case and no folder key appears for a card. The line feed in the
  // note becomes \n, while accented letters stay as they are.
  EXPECT_EQ(
      text_of(serialize_transfer_package(package)),
      package_text("{\"type\":\"bankCard\",\"name\":\"Visa\",\"cardholder_name\":\"Ana Pérez\",\"card_number\":"
                   "\"4111111111111111\",\"expiration\":\"12/29\",\"cvv\":\"123\",\"pin\":\"0000\",\"favorite\":true},"
                   "{\"type\":\"secureNote\",\"name\":\"Nota\",\"content\":\"línea 1\\nlínea 2\",\"folder\":"
                   "\"Personal\",\"favorite\":false}"));

  package.credentials = {web("Say \"hi\"\nñ")};
  EXPECT_NE(text_of(serialize_transfer_package(package)).find("\"name\":\"Say \\\"hi\\\"\\nñ\""), std::string::npos);
  package.credentials.clear();
  EXPECT_EQ(text_of(serialize_transfer_package(package)), package_text(""));
}

TEST(TransferPackageTest, ReadsWhatItWrites) {
  // Covers the three states of a folder: named, absent and empty. The last two would compare as
  // equal if the writer or reader merged them.
  const CredentialTransferPackage package{3, kExportedAt, {web("A", "Trabajo"), card(), note(), web("B", "")}};
  const SecretBytes written = serialize_transfer_package(package);
  const auto wire = read_transfer_package(written);
  ASSERT_TRUE(wire.has_value());
  EXPECT_EQ(current(*wire), package);
}

TEST(TransferPackageTest, ReadsRecordsByTheirRules) {
  const std::string text(kWebText);
  // "type" may come last; favourite and folder have defaults; an empty folder name is a name.
  EXPECT_EQ(current(read(package_text(replaced(replaced(text, "\"type\":\"web\",", ""), "\"favorite\":false",
                                              "\"favorite\":false,\"type\":\"web\"")))),
            (CredentialTransferPackage{3, kExportedAt, {web()}}));
  // With both keys cut, the record must equal web(): a missing folder reads as nullopt and a
  // missing favourite as false.
  EXPECT_EQ(current(read(package_text(replaced(replaced(text, ",\"folder\":null", ""), ",\"favorite\":false", ""))))
                .credentials,
            std::vector{web()});
  EXPECT_EQ(current(read(package_text(replaced(text, "\"folder\":null", "\"folder\":\"\"")))).credentials,
            std::vector{web("Correo", "")});
  // The reader does not judge the version: a tagged package of version 2 is a current one.
  EXPECT_EQ(current(read(package_text(text, "2"))).payload_version, 2);
  // No records at all is a current package, whatever its version.
  EXPECT_EQ(current(read(package_text("", "2"))).credentials.size(), 0u);
  // White space around the value is fine.
  EXPECT_TRUE(read_transfer_package(bytes(" \r\n" + package_text(text) + "\n\t ")).has_value());
}

TEST(TransferPackageTest, ReadsAndConvertsTheOlderPackage) {
  // The first record leaves out folder and favourite; the second has both and lists its keys in
  // reverse, so neither defaults nor key order can be taken for granted.
  const std::string legacy = package_text(
      "{\"name\":\"A\",\"url\":\"u1\",\"username\":\"n1\",\"password\":\"p1\",\"description\":\"d1\"},"
      "{\"favorite\":true,\"folder\":\"F\",\"description\":\"\",\"password\":\"p2\",\"username\":\"n2\","
      "\"url\":\"u2\",\"name\":\"B\"}",
      "2");
  auto wire = read(legacy);
  // Untagged records make this the older form. The number 2 alone would not, as a tagged package
  // with that version reads as current.
  ASSERT_TRUE(std::holds_alternative<LegacyCredentialTransferPackage>(wire));
  // A mutable reference, since the records are moved out of it below. The version and time are
  // checked before that.
  auto& older = std::get<LegacyCredentialTransferPackage>(wire);
  EXPECT_EQ(older.payload_version, 2);
  EXPECT_EQ(older.exported_at, kExportedAt);
  const auto converted = convert_legacy_transfer_records(std::move(older.credentials));
  // Older records become web records. The missing folder and favourite arrive as nullopt and
  // false, and the values that were given are kept.
  const std::vector<CredentialTransferRecord> expected{
      {Web{"A", "u1", "n1", "p1", "d1", std::nullopt, false}},
      {Web{"B", "u2", "n2", "p2", "", SecretString("F"), true}},
  };
  EXPECT_EQ(converted, expected);
}

TEST(TransferPackageTest, RefusesWhatNeitherFormDeclares) {
  const std::string web_text(kWebText);
  const std::string card_text =
      "{\"type\":\"bankCard\",\"name\":\"Visa\",\"cardholder_name\":\"Ana\",\"card_number\":\"4111111111111111\","
      "\"expiration\":\"12/29\",\"cvv\":\"123\",\"pin\":\"0000\",\"favorite\":true}";
  // Without its tag the web text is a valid older record, which lets the cases below mix the two
  // forms or spoil only the older one.
  const std::string legacy_text = replaced(web_text, "\"type\":\"web\",", "");
  // Stricter than the envelope: unknown keys are refused instead of skipped, and arrays cannot
  // stand for objects. A key may be optional and still refuse null, as favourite does, and a card
  // refuses even a null folder. Tags match by exact case, so "Web" is unknown. One untagged record
  // among tagged ones spoils the whole package.
  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "payload"},
      {"byte-order mark", "\xEF\xBB\xBF" + package_text(web_text)},
      {"a second value", package_text(web_text) + "{}"},
      {"an extra top-level key",
       replaced(package_text(web_text), "{\"payloadVersion\"", "{\"note\":1,\"payloadVersion\"")},
      {"a repeated top-level key",
       replaced(package_text(web_text), "{\"payloadVersion\":3", "{\"payloadVersion\":3,\"payloadVersion\":3")},
      {"no exportedAt", "{\"payloadVersion\":3,\"credentials\":[]}"},
      {"a time that is no time", replaced(package_text(web_text), "2024-05-01T08:00:00.250Z", "yesterday")},
      {"a version beyond 16 bits", package_text(web_text, "65536")},
      {"a package as an array", "[3,\"2024-05-01T08:00:00.250Z\",[]]"},
      {"favorite null", package_text(replaced(web_text, "\"favorite\":false", "\"favorite\":null"))},
      {"a number as a text", package_text(replaced(web_text, "\"ana\"", "7"))},
      {"a key the web variant lacks", package_text(replaced(web_text, "\"favorite\"", "\"pin\":\"1\",\"favorite\""))},
      {"a repeated key", package_text(replaced(web_text, "\"favorite\"", "\"name\":\"x\",\"favorite\""))},
      {"a repeated tag", package_text(replaced(web_text, "\"favorite\"", "\"type\":\"web\",\"favorite\""))},
      {"an unknown tag", package_text(replaced(web_text, "\"web\"", "\"Web\""))},
      {"a positional tag", package_text(replaced(web_text, "\"web\"", "0"))},
      {"a missing password", package_text(replaced(web_text, "\"password\":\"s3cret\",", ""))},
      {"a bank card with a folder", package_text(replaced(card_text, "\"favorite\"", "\"folder\":null,\"favorite\""))},
      {"a bank card without pin", package_text(replaced(card_text, "\"pin\":\"0000\",", ""))},
      {"camel-case card keys", package_text(replaced(card_text, "cardholder_name", "cardholderName"))},
      {"records of both forms", package_text(web_text + "," + legacy_text, "2")},
      {"older records with a tag-less unknown key",
       package_text(replaced(legacy_text, "\"favorite\"", "\"kind\":1,\"favorite\""), "2")},
      {"a record as an array", package_text("[\"web\",\"Correo\"]")},
      {"nesting beyond the cap", package_text(std::string(200, '[') + std::string(200, ']'))},
  };
  for (const auto& [name, input] : cases) {
    // The name identifies the failing case, and the loop goes on to the remaining ones.
    EXPECT_FALSE(read_transfer_package(package_bytes(input)).has_value()) << name;
  }
}

}  // namespace
}  // namespace quillora
