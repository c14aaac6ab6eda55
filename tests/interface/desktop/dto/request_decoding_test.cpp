// The request decoding engine on the request objects, the enumerations and the credential kind tag:
// what decodes, and the exact text of every refusal.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "interface/desktop/dto/request_enums.hpp"
#include "interface/desktop/dto/request_objects.hpp"
#include "support/json/json_reader.hpp"

namespace quillora::dto {
namespace {

// Feeds JSON text through the request decoder and compares what comes back, either the refusal
// text or the decoded fields. One group of helpers reduces a decoding to a string, "ok" or the
// failure text, so that a single table can cover many request types. Another helper hands back the
// decoded object itself for the tests that look at field values. The helpers start from this
// parsing step, which records a test failure on malformed JSON and carries on with a default
// value. The last test skips decoding and checks how a JSON value is worded inside the refusal
// texts.
json::Value parse(std::string_view text) {
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
  // can't be used in a function that returns one.
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// "ok", or the failure text.
template <RequestObject R>
std::string outcome(std::string_view request_json) {
  // If the text was not valid JSON, decoding still runs, on the default value, so one typing
  // mistake in a case can show up as two failures: the parse and the text comparison.
  json::Value value = parse(request_json);
  auto decoded = decode_request<R>(value);
  // The failure text is copied into a std::string before the decoding result goes out of scope. A
  // success drops the decoded fields, so "ok" says only that the request was accepted, not what it
  // holds.
  return decoded ? "ok" : std::string(decoded.error().text.view());
}

// For requests that must decode. A refusal is recorded as a failure with the request text, and a
// default-constructed R is returned so the caller can go on; R must therefore be
// default-constructible and movable. Expectations that fail right after such a failure are usually
// only its consequence.
template <RequestObject R>
R decoded(std::string_view request_json) {
  json::Value value = parse(request_json);
  auto request = decode_request<R>(value);
  EXPECT_TRUE(request.has_value()) << request_json;
  return request ? std::move(*request) : R();
}

// Same contract as the helper for request objects, but the JSON given here is the tag value
// itself, such as "bankCard" in quotes, and not an object that holds it. Sharing the signature is
// what lets these rows sit in the same table.
std::string kind_outcome(std::string_view tag_json) {
  auto kind = read_credential_request_kind(parse(tag_json));
  return kind ? "ok" : std::string(kind.error().text.view());
}

// One row: a request and the outcome it must have. Plain pointers suffice, since the rows are
// built from string literals and functions, which last for the whole run.
struct Case {
  // Label shown when the row fails; it plays no part in the comparison.
  const char* what;
  // A plain function pointer, so each row can pick its own instantiation of the outcome template,
  // or the kind tag helper, without the table being a template.
  std::string (*decode)(std::string_view);
  const char* request;
  const char* expected;  // "ok" or the failure text
};

// Rows are independent, so their order carries no meaning. Where a request has several faults, the
// expected text pins which one is reported. {"name":2,"folderId":1} must complain about `1`, since
// folderId sorts before name although it is written later. In the same way includeLowercase, with
// value 1, is reported before length, with value -1. In arrays a wrong element comes before a
// wrong length: [7] gives the complaint about `7`, not "invalid length 1". A change to the order
// of checks in the decoder therefore shows up here.
const Case kCases[] = {
    // Object and array forms; unknown keys skipped whatever their value; keys are case-sensitive.
    {"object", outcome<CreateFolderRequest>, R"({"name":"Work"})", "ok"},
    {"array", outcome<CreateFolderRequest>, R"(["Work"])", "ok"},
    {"unknown key", outcome<CreateFolderRequest>, R"({"name":"Work","extra":{"a":[1]}})", "ok"},
    {"empty object", outcome<CreateFolderRequest>, R"({})", "missing field `name`"},
    {"key case", outcome<CreateFolderRequest>, R"({"Name":"Work"})", "missing field `name`"},
    {"null text", outcome<CreateFolderRequest>, R"({"name":null})", "invalid type: null, expected a string"},
    {"number request", outcome<CreateFolderRequest>, "5", "invalid type: integer `5`, expected struct CreateFolderRequest"},
    {"null request", outcome<CreateFolderRequest>, "null", "invalid type: null, expected struct CreateFolderRequest"},
    {"string request", outcome<CreateFolderRequest>, R"("a\"b\\c")",
     R"(invalid type: string "a\"b\\c", expected struct CreateFolderRequest)"},
    {"empty array", outcome<CreateFolderRequest>, "[]",
     "invalid length 0, expected struct CreateFolderRequest with 1 element"},
    {"long array", outcome<CreateFolderRequest>, R"(["Work",null])", "invalid length 2, expected fewer elements in array"},
    {"unlock without password", outcome<UnlockVaultRequest>, "{}", "missing field `masterPassword`"},

    // A wrong value is reported before a missing key, and the smallest key first.
    {"wrong before missing", outcome<RenameFolderRequest>, R"({"name":5})", "invalid type: integer `5`, expected a string"},
    {"smallest key first", outcome<RenameFolderRequest>, R"({"name":2,"folderId":1})",
     "invalid type: integer `1`, expected a string"},
    {"short array", outcome<RenameFolderRequest>, R"(["x"])",
     "invalid length 1, expected struct RenameFolderRequest with 2 elements"},
    {"element before length", outcome<RenameFolderRequest>, "[7]", "invalid type: integer `7`, expected a string"},
    {"flag before length", outcome<GeneratePasswordRequest>,
     R"({"length":-1,"includeUppercase":true,"includeLowercase":1,"includeNumbers":true,"includeSymbols":true})",
     "invalid type: integer `1`, expected a boolean"},
    {"negative length", outcome<GeneratePasswordRequest>,
     R"({"length":-1,"includeUppercase":true,"includeLowercase":true,"includeNumbers":true,"includeSymbols":true})",
     "invalid value: integer `-1`, expected usize"},
    {"five elements", outcome<GeneratePasswordRequest>, "[12]",
     "invalid length 1, expected struct GeneratePasswordRequest with 5 elements"},

    // Unsigned integers: the sign and the kind only; the range is the use case's.
    {"ttl negative", outcome<SetClipboardTtlRequest>, R"({"ttlSeconds":-5})", "invalid value: integer `-5`, expected u64"},
    {"ttl float", outcome<SetClipboardTtlRequest>, R"({"ttlSeconds":1.5})",
     "invalid type: floating point `1.5`, expected u64"},
    {"ttl boolean", outcome<SetClipboardTtlRequest>, R"({"ttlSeconds":true})",
     "invalid type: boolean `true`, expected u64"},
    {"ttl text", outcome<SetClipboardTtlRequest>, R"({"ttlSeconds":"30"})", R"(invalid type: string "30", expected u64)"},
    {"ttl zero", outcome<SetClipboardTtlRequest>, R"({"ttlSeconds":0})", "ok"},
    {"ttl max", outcome<SetClipboardTtlRequest>, R"({"ttlSeconds":18446744073709551615})", "ok"},

    // Booleans.
    {"boolean text", outcome<SetCredentialSharingRequest>, R"({"allow":"true"})",
     R"(invalid type: string "true", expected a boolean)"},
    {"unknown key beside boolean", outcome<SetCredentialSharingRequest>, R"({"allow":true,"note":1})", "ok"},
    {"boolean array", outcome<SetWindowsHelloRequest>, "[true]", "ok"},
    {"boolean array too long", outcome<SetWindowsHelloRequest>, "[true,false]",
     "invalid length 2, expected fewer elements in array"},
    {"first element before length", outcome<SetWindowsHelloRequest>, "[1,2]",
     "invalid type: integer `1`, expected a boolean"},
    {"boolean empty array", outcome<SetWindowsHelloRequest>, "[]",
     "invalid length 0, expected struct SetWindowsHelloRequest with 1 element"},
    {"boolean missing", outcome<SetOneDriveSyncRequest>, "{}", "missing field `enabled`"},
    {"boolean request null", outcome<SetOneDriveSyncRequest>, "null",
     "invalid type: null, expected struct SetOneDriveSyncRequest"},
    {"boolean number", outcome<SetOneDriveSyncRequest>, R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
    {"protection", outcome<SetContentProtectionRequest>, R"({"enabled":true})", "ok"},
    {"protection string", outcome<SetContentProtectionRequest>, R"("on")",
     R"(invalid type: string "on", expected struct SetContentProtectionRequest)"},

    // Enumerations: the exact text, or a one-key object with a null value.
    {"language upper case", outcome<SetAppLanguageRequest>, R"({"language":"EN"})",
     "unknown variant `EN`, expected `es` or `en`"},
    {"language object", outcome<SetAppLanguageRequest>, R"({"language":{"en":null}})", "ok"},
    {"language object value", outcome<SetAppLanguageRequest>, R"({"language":{"en":1}})",
     "invalid type: integer `1`, expected unit"},
    {"language empty object", outcome<SetAppLanguageRequest>, R"({"language":{}})",
     "invalid value: map, expected map with a single key"},
    {"language number", outcome<SetAppLanguageRequest>, R"({"language":5})",
     "invalid type: integer `5`, expected string or map"},
    {"language unknown", outcome<SetAppLanguageRequest>, R"({"language":"fr"})",
     "unknown variant `fr`, expected `es` or `en`"},
    {"language request number", outcome<SetAppLanguageRequest>, "5",
     "invalid type: integer `5`, expected struct SetAppLanguageRequest"},
    {"theme unknown", outcome<SetAppThemeRequest>, R"({"theme":"sepia"})",
     "unknown variant `sepia`, expected one of `light`, `dark`, `system`"},
    {"theme array", outcome<SetAppThemeRequest>, R"(["dark"])", "ok"},
    {"theme array too long", outcome<SetAppThemeRequest>, R"(["dark","light"])",
     "invalid length 2, expected fewer elements in array"},
    {"theme object key unknown", outcome<SetAppThemeRequest>, R"({"theme":{"Dark":null}})",
     "unknown variant `Dark`, expected one of `light`, `dark`, `system`"},
    {"theme request boolean", outcome<SetAppThemeRequest>, "true",
     "invalid type: boolean `true`, expected struct SetAppThemeRequest"},
    {"strategy unknown", outcome<CommitImportRequest>,
     R"({"importSessionId":"x","detectDuplicates":true,"duplicateStrategy":"merge"})",
     "unknown variant `merge`, expected `skip` or `overwrite`"},
    {"bank field upper case", outcome<BankSecretRequest>, R"({"credentialId":"x","field":"CVV"})",
     "unknown variant `CVV`, expected `cvv` or `pin`"},
    {"bank field value", outcome<BankSecretRequest>, R"({"credentialId":"x","field":{"pin":1}})",
     "invalid type: integer `1`, expected unit"},
    {"bank field no key", outcome<BankSecretRequest>, R"({"credentialId":"x","field":{}})",
     "invalid value: map, expected map with a single key"},
    {"bank field two keys", outcome<BankSecretRequest>, R"({"credentialId":"x","field":{"cvv":null,"pin":null}})",
     "invalid value: map, expected map with a single key"},
    {"bank field number", outcome<BankSecretRequest>, R"({"credentialId":"x","field":3})",
     "invalid type: integer `3`, expected string or map"},

    // Optional keys: absent from an object; only the bank password may be left out of an array.
    {"bank array short", outcome<BankSecretRequest>, R"(["x"])",
     "invalid length 1, expected struct BankSecretRequest with 3 elements"},
    {"bank array long", outcome<BankSecretRequest>, R"(["x","cvv",null,1])",
     "invalid length 4, expected fewer elements in array"},
    {"bank password number", outcome<BankSecretRequest>, R"({"credentialId":"x","field":"cvv","masterPassword":1})",
     "invalid type: integer `1`, expected a string"},
    {"profile array short", outcome<UpdateProfileRequest>, R"(["a","b"])",
     "invalid length 2, expected struct UpdateProfileRequest with 3 elements"},
    {"profile array with null", outcome<UpdateProfileRequest>, R"(["a","b",null])", "ok"},
    {"profile without avatar", outcome<UpdateProfileRequest>, R"({"name":"a","email":"b"})", "ok"},

    // Lists of texts.
    {"ids empty", outcome<ExportCredentialsRequest>,
     R"({"exportPassword":"p","exportPasswordConfirmation":"p","credentialIds":[]})", "ok"},
    {"ids string", outcome<ExportCredentialsRequest>,
     R"({"exportPassword":"p","exportPasswordConfirmation":"p","credentialIds":"x"})",
     R"(invalid type: string "x", expected a sequence)"},
    {"ids number element", outcome<ExportCredentialsRequest>,
     R"({"exportPassword":"p","exportPasswordConfirmation":"p","credentialIds":["a",2]})",
     "invalid type: integer `2`, expected a string"},

    // The credential kind tag: a string only.
    {"kind", kind_outcome, R"("bankCard")", "ok"},
    {"kind case", kind_outcome, R"("Web")", "unknown variant `Web`, expected one of `web`, `bankCard`, `secureNote`"},
    {"kind number", kind_outcome, "1", "invalid type: integer `1`, expected variant identifier"},
    {"kind object", kind_outcome, R"({"web":null})", "invalid type: map, expected variant identifier"},
};

TEST(RequestDecoding, EveryCaseDecodesOrFailsWithItsText) {
  // EXPECT keeps the loop going after a mismatch, so one run lists every row that differs.
  for (const Case& c : kCases) {
    // The left side is a std::string, so this compares characters and not the two pointers held in
    // the row.
    EXPECT_EQ(c.decode(c.request), c.expected) << c.what << ": " << c.request;
  }
}

// Complements the table, which sees only acceptance: here the values must land in the right
// members, by key for objects and by position for arrays.
TEST(RequestDecoding, FieldsComeOutAsSent) {
  // The decoded request is a temporary that lives until this statement ends, so its view is read
  // in time. Keep the request in a named object, as further down, if a view is needed for longer.
  EXPECT_EQ(decoded<CreateFolderRequest>(R"(["Work"])").name.view(), "Work");
  // Surrounding spaces survive: decoding does not trim.
  EXPECT_EQ(decoded<CreateFolderRequest>(R"({"name":"  Work "})").name.view(), "  Work ");
  // A key given twice: the later value counts.
  EXPECT_EQ(decoded<CreateFolderRequest>(R"({"name":"a","name":"b"})").name.view(), "b");

  // The keys are sent in the opposite order to the fields' sorted order, and the two values
  // differ, so a mix-up between name and folder would be seen.
  const auto rename = decoded<RenameFolderRequest>(R"({"name":"New","folderId":"F-1"})");
  EXPECT_EQ(rename.folder_id.view(), "F-1");
  EXPECT_EQ(rename.name.view(), "New");

  // Three texts of the same type are told apart by position alone, so this fixes the array order:
  // current, new, confirmation.
  const auto change = decoded<ChangeMasterPasswordRequest>(R"(["old password", "new password", "confirmation"])");
  EXPECT_EQ(change.current_master_password.view(), "old password");
  EXPECT_EQ(change.new_master_password.view(), "new password");
  EXPECT_EQ(change.new_master_password_confirmation.view(), "confirmation");

  // The largest unsigned 64-bit value, 2^64 - 1. A detour through a double would round it to 2^64,
  // and a signed 64-bit integer can't hold it, so an exact match shows that neither happens on the
  // way.
  const auto ttl = decoded<SetClipboardTtlRequest>(R"({"ttlSeconds":18446744073709551615})");
  EXPECT_EQ(ttl.ttl_seconds, 18446744073709551615u);

  // Position decides here too: element 0 is the length, 1 uppercase, 2 lowercase and 4 symbols.
  // Neighbouring flags alternate, so an order shifted by one would fail. A length of 0 decodes, as
  // no minimum is applied at this stage.
  const auto generate = decoded<GeneratePasswordRequest>(R"([0,false,true,false,true])");
  EXPECT_EQ(generate.length, 0u);
  EXPECT_FALSE(generate.include_uppercase);
  EXPECT_TRUE(generate.include_lowercase);
  EXPECT_TRUE(generate.include_symbols);

  // The strategy is sent in its object form, {"overwrite":null}, which must give the same
  // enumerator as the plain text would.
  const auto commit =
      decoded<CommitImportRequest>(R"({"importSessionId":"I","detectDuplicates":true,"duplicateStrategy":{"overwrite":null}})");
  EXPECT_EQ(commit.duplicate_strategy, DuplicateStrategyRequest::Overwrite);
  EXPECT_TRUE(commit.detect_duplicates);

  // Repeated ids are neither merged nor sorted: "b","a","b" stays three entries with "b" last. The
  // password and its confirmation differ on purpose, since decoding does not compare them.
  const auto export_request =
      decoded<ExportCredentialsRequest>(R"({"credentialIds":["b","a","b"],"exportPassword":"p","exportPasswordConfirmation":"q"})");
  // ASSERT, because the next line indexes element 2 and must not run on a shorter list.
  ASSERT_EQ(export_request.credential_ids.size(), 3u);
  EXPECT_EQ(export_request.credential_ids[2].view(), "b");
  EXPECT_EQ(export_request.export_password_confirmation.view(), "q");

  EXPECT_EQ(decoded<SetAppLanguageRequest>(R"({"language":{"en":null}})").language, AppLanguageDto::En);
  EXPECT_EQ(decoded<SetAppThemeRequest>(R"(["system"])").theme, AppThemeDto::System);
}

// Keeps two states apart that callers could confuse: a missing or null optional holds no value,
// while an empty text is a value that is present and empty.
TEST(RequestDecoding, AbsentOptionalsAreAbsentAndTextsMayBeEmpty) {
  // Three ways to leave the password out: no key, a null, and an array that stops after two
  // elements. The last works for this request, whereas the two-element profile array in the table
  // is refused.
  for (const char* request : {R"({"credentialId":"x","field":"cvv"})",
                              R"({"credentialId":"x","field":"cvv","masterPassword":null})", R"(["x","cvv"])"}) {
    const auto bank = decoded<BankSecretRequest>(request);
    EXPECT_EQ(bank.credential_id.view(), "x") << request;
    EXPECT_EQ(bank.field, BankSecretFieldRequest::Cvv) << request;
    EXPECT_FALSE(bank.master_password.has_value()) << request;
  }
  const auto with_empty = decoded<BankSecretRequest>(R"({"credentialId":"x","field":{"pin":null},"masterPassword":""})");
  EXPECT_EQ(with_empty.field, BankSecretFieldRequest::Pin);
  // Guards the dereference on the next line, which would be undefined on an empty optional.
  ASSERT_TRUE(with_empty.master_password.has_value());
  EXPECT_EQ(with_empty.master_password->view(), "");

  EXPECT_FALSE(decoded<UpdateProfileRequest>(R"({"name":"a","email":"b"})").avatar_data_url.has_value());
  EXPECT_FALSE(decoded<UpdateProfileRequest>(R"({"name":"a","email":"b","avatarDataUrl":null})").avatar_data_url);
  EXPECT_EQ(decoded<UpdateProfileRequest>(R"(["a","b","data:x"])").avatar_data_url->view(), "data:x");
  // A required text may be empty as well; only its absence is refused.
  EXPECT_EQ(decoded<UnlockVaultRequest>(R"({"masterPassword":""})").master_password.view(), "");
}

TEST(RequestDecoding, DescriptionsOfValues) {
  const struct {
    const char* value;
    const char* description;
  } cases[] = {
      {"null", "null"},
      {"false", "boolean `false`"},
      {"-0", "integer `0`"},
      {"12345678901234567890", "integer `12345678901234567890`"},
      {"3.0", "floating point `3.0`"},
      {"-0.25", "floating point `-0.25`"},
      {R"("tab\there")", R"(string "tab\there")"},
      {R"("\u0001")", R"(string "\u{01}")"},
      {"[1]", "sequence"},
      {R"({"a":1})", "map"},
  };
  for (const auto& c : cases) {
    // A fresh text for each case, since the function appends to what is already there.
    SecretString text;
    append_value_description(text, parse(c.value));
    EXPECT_EQ(text.view(), c.description) << c.value;
  }
}

}  // namespace
}  // namespace quillora::dto
