// The tagged credential requests: which kind and fields a request decodes to, the exact text of every
// refusal and its precedence (tag, then field values in key byte order, then missing keys), the array
// form's ends, and the wiping of the secrets once the request and its input are released.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "interface/desktop/dto/credential_requests.hpp"
#include "support/json/json_reader.hpp"

namespace quillora::dto {
namespace {

// Checks how create and update requests decode from JSON and how they turn into use-case inputs.
// Literals go through parse() and then Request::decode(); outcome() reduces the result to "ok" or
// the refusal text for the case table, while decoded() hands over the request itself so that its
// fields can be read. The last test follows one password buffer from the request to its release
// through a process-wide observer, which has to be installed after the request is built and
// removed before the results are checked.
json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // EXPECT rather than ASSERT is used above because ASSERT can return only from a void function. A
  // bad literal is therefore already reported, and the default value just lets the test go on.
  return value ? std::move(*value) : json::Value();
}

// "ok", or the failure text.
template <class Request>
std::string outcome(std::string_view request_json) {
  // Held in a named variable so that it outlives the decoding.
  json::Value value = parse(request_json);
  auto decoded = Request::decode(value);
  // The refusal text is copied into a std::string because the view would end with the decoded
  // result.
  return decoded ? "ok" : std::string(decoded.error().text.view());
}

// For requests that are expected to decode. A refusal is reported together with its request and
// text, and a default request is returned, so later checks on the fields may then fail as well.
template <class Request>
Request decoded(std::string_view request_json) {
  json::Value value = parse(request_json);
  auto request = Request::decode(value);
  EXPECT_TRUE(request.has_value()) << request_json << ": " << (request ? "" : request.error().text.view());
  return request ? std::move(*request) : Request();
}

// Each names one instance of the template as a plain function pointer, which is the type that
// Case::decode stores.
constexpr auto create = outcome<CreateCredentialRequest>;
constexpr auto update = outcome<UpdateCredentialRequest>;

struct Case {
  // Shown when a row fails, to find it in the table.
  const char* what;
  // Picks the request type for the row: create or update, which differ in the fields they require
  // and in the type name inside the refusal text.
  std::string (*decode)(std::string_view);
  const char* request;
  // Compared in full, so a change of wording, quotes or backticks fails the row.
  const char* expected;  // "ok" or the failure text
};

// In the array form the tag is not counted. A short array reports the position of the first
// element that cannot be left out, not its own length: create web with four values after the tag
// skips description and folderId, which may be absent, and stops at favorite, hence 6. An update
// web with four stops at password, hence 4, though the object form lets that key be absent; an
// explicit null is needed. An array that is too long reports its real length, such as 5 where 4
// are expected.
const Case kCases[] = {
    // The request itself.
    {"null request", create, "null", "invalid type: null, expected internally tagged enum CreateCredentialRequest"},
    {"string request", create, R"("web")",
     R"(invalid type: string "web", expected internally tagged enum CreateCredentialRequest)"},
    {"number request", update, "1.5", "invalid type: floating point `1.5`, expected internally tagged enum UpdateCredentialRequest"},
    {"empty object", create, "{}", "missing field `type`"},
    {"empty array", update, "[]", "missing field `type`"},

    // The tag: a string, exact, read before any field.
    {"tag case", create, R"({"type":"Web"})", "unknown variant `Web`, expected one of `web`, `bankCard`, `secureNote`"},
    {"tag number", create, R"({"type":1})", "invalid type: integer `1`, expected variant identifier"},
    {"tag null", update, R"({"type":null,"credentialId":"x"})", "invalid type: null, expected variant identifier"},
    {"tag before fields", create, R"({"type":"bank","name":1})",
     "unknown variant `bank`, expected one of `web`, `bankCard`, `secureNote`"},
    {"missing tag after field keys", create, R"({"favorite":1,"name":2})", "missing field `type`"},
    {"repeated tag: the later counts", create,
     R"({"type":"web","type":"secureNote","name":"N","content":"c","favorite":true})", "ok"},
    {"array tag", create, R"([1,"n"])", "invalid type: integer `1`, expected variant identifier"},
    {"array tag case", update, R"(["note"])", "unknown variant `note`, expected one of `web`, `bankCard`, `secureNote`"},

    // The web kind: description defaults, folderId optional, everything else required.
    {"web minimal", create, R"({"type":"web","name":"A","url":"","username":"u","password":"p","favorite":false})", "ok"},
    {"web only tag", create, R"({"type":"web"})", "missing field `name`"},
    {"update web only tag", update, R"({"type":"web"})", "missing field `credentialId`"},
    {"description null", create,
     R"({"type":"web","name":"A","url":"","username":"u","password":"p","description":null,"favorite":false})",
     "invalid type: null, expected a string"},
    {"folder number", create,
     R"({"type":"web","name":"A","url":"","username":"u","password":"p","folderId":7,"favorite":false})",
     "invalid type: integer `7`, expected a string"},
    {"favorite number", create, R"({"type":"web","name":"A","url":"","username":"u","password":"p","favorite":1})",
     "invalid type: integer `1`, expected a boolean"},
    {"favorite null", create, R"({"type":"web","name":"A","url":"","username":"u","password":"p","favorite":null})",
     "invalid type: null, expected a boolean"},
    {"favorite missing", create, R"({"type":"web","name":"A","url":"","username":"u","password":"p"})",
     "missing field `favorite`"},
    {"password missing in create", create, R"({"type":"web","name":"A","url":"","username":"u","favorite":true})",
     "missing field `password`"},
    {"password null in create", create,
     R"({"type":"web","name":"A","url":"","username":"u","password":null,"favorite":true})",
     "invalid type: null, expected a string"},
    {"extra keys ignored", create,
     R"({"type":"web","id":{"x":[1]},"notes":5,"Name":null,"credentialId":false,"cardNumber":3,)"
     R"("name":"A","url":"","username":"u","password":"p","favorite":false})",
     "ok"},
    {"key case", create, R"({"type":"web","Name":"A","url":"","username":"u","password":"p","favorite":false})",
     "missing field `name`"},
    {"wrong value before missing key", create, R"({"type":"web","username":5})",
     "invalid type: integer `5`, expected a string"},

    // The bank card: values in key byte order; secrets required to create, optional to update.
    {"card values in byte order", create, R"({"type":"bankCard","name":1,"cardNumber":2})",
     "invalid type: integer `2`, expected a string"},
    {"card without cvv", create,
     R"({"type":"bankCard","name":"V","cardholderName":"A","cardNumber":"4111","expiration":"12/29","pin":"1",)"
     R"("favorite":false})",
     "missing field `cvv`"},
    {"update card without secrets", update,
     R"({"type":"bankCard","credentialId":"x","name":"V","cardholderName":"A","expiration":"12/29","favorite":false})",
     "ok"},
    {"update card secrets null", update,
     R"({"type":"bankCard","credentialId":"x","name":"V","cardholderName":"A","cardNumber":null,"expiration":"12/29",)"
     R"("cvv":null,"pin":null,"favorite":false})",
     "ok"},
    {"update card cvv number", update,
     R"({"type":"bankCard","credentialId":"x","name":"V","cardholderName":"A","expiration":"12/29","cvv":123,)"
     R"("favorite":false})",
     "invalid type: integer `123`, expected a string"},

    // The secure note: content required in both requests.
    {"update note without content", update,
     R"({"type":"secureNote","credentialId":"x","name":"N","favorite":false})", "missing field `content`"},
    {"update web without password", update,
     R"({"type":"web","credentialId":"x","name":"A","url":"","username":"u","favorite":false})", "ok"},

    // The array form.
    {"note array", create, R"(["secureNote","Note","text",null,true])", "ok"},
    {"note array short", create, R"(["secureNote","Note","text"])",
     "invalid length 3, expected struct variant CreateCredentialRequest::SecureNote with 4 elements"},
    {"note array long", create, R"(["secureNote","Note","text",null,true,1])",
     "invalid length 5, expected 4 elements in sequence"},
    {"note array without folder", create, R"(["secureNote","Note","text"])",
     "invalid length 3, expected struct variant CreateCredentialRequest::SecureNote with 4 elements"},
    {"web array tag only", create, R"(["web"])",
     "invalid length 0, expected struct variant CreateCredentialRequest::Web with 7 elements"},
    {"web array to password", create, R"(["web","n","u","us","p"])",
     "invalid length 6, expected struct variant CreateCredentialRequest::Web with 7 elements"},
    {"web array full", create, R"(["web","n","u","us","p","d",null,true])", "ok"},
    {"web array bad element first", create, R"(["web","n",2])", "invalid type: integer `2`, expected a string"},
    {"card array long", create, R"(["bankCard","V","A","4111","12/29","123","1",false,null])",
     "invalid length 8, expected 7 elements in sequence"},
    {"update web array to username", update, R"(["web","id","n","u","us"])",
     "invalid length 4, expected struct variant UpdateCredentialRequest::Web with 8 elements"},
    {"update web array null password", update, R"(["web","id","n","u","us",null])",
     "invalid length 7, expected struct variant UpdateCredentialRequest::Web with 8 elements"},
    {"update web array full", update, R"(["web","id","n","u","us",null,"d","f",false])", "ok"},
    {"update card array", update, R"(["bankCard","id","V","A",null,"12/29",null,null,true])", "ok"},
    {"update card array short", update, R"(["bankCard","id","V","A",null,"12/29",null])",
     "invalid length 6, expected struct variant UpdateCredentialRequest::BankCard with 8 elements"},
    {"update note array short", update, R"(["secureNote","id","N"])",
     "invalid length 2, expected struct variant UpdateCredentialRequest::SecureNote with 5 elements"},
    {"update note array long", update, R"(["secureNote","id","N","c",null,true,"x"])",
     "invalid length 6, expected 5 elements in sequence"},
};

// Field values are checked before missing keys, and in key byte order rather than as sent. With
// name 1 and cardNumber 2 the refusal names the 2, since cardNumber sorts first. With just a
// username of 5, the wrong type is reported and not the missing name.
TEST(CredentialRequests, EveryCaseDecodesOrFailsWithItsText) {
  for (const Case& c : kCases) {
    // EXPECT lets the loop run on after a failure, so one run shows each row that is wrong.
    EXPECT_EQ(c.decode(c.request), c.expected) << c.what << ": " << c.request;
  }
}

// Decoding does not trim, validate or replace anything beyond the defaults: an empty address, an
// empty folder and a name with spaces come out as they were sent.
TEST(CredentialRequests, FieldsComeOutAsSentWithTheirDefaults) {
  {
    auto request = decoded<CreateCredentialRequest>(
        R"({"type":"web","name":" A ","url":"","username":"u","password":"p","favorite":false})");
    // Stops the test here if the kind is wrong, since std::get below would throw on another
    // alternative.
    ASSERT_EQ(request.kind(), CredentialRequestKind::Web);
    const auto& web = std::get<CreateWebCredentialRequest>(request.fields);
    EXPECT_EQ(web.name.view(), " A ") << "untrimmed";
    EXPECT_EQ(web.url.view(), "");
    // The key was left out of the request. Its default is an empty string, whereas a null there is
    // refused.
    EXPECT_EQ(web.description.view(), "");
    EXPECT_FALSE(web.folder_id.has_value());
  }
  // A null folder and a missing key must decode alike. The fragment is spliced in before favorite,
  // so it brings its own leading comma.
  for (const char* absent : {R"(,"folderId":null)", ""}) {
    auto request = decoded<CreateCredentialRequest>(std::string(R"({"type":"secureNote","name":"N","content":"c")") +
                                                    absent + R"(,"favorite":true})");
    EXPECT_FALSE(std::get<CreateSecureNoteRequest>(request.fields).folder_id.has_value()) << absent;
  }
  {
    auto request = decoded<CreateCredentialRequest>(
        R"({"type":"secureNote","name":"N","content":"c","folderId":"","favorite":true})");
    const auto& note = std::get<CreateSecureNoteRequest>(request.fields);
    // An empty folder string counts as present, unlike null. The ASSERT also guards the
    // dereference that follows.
    ASSERT_TRUE(note.folder_id.has_value());
    EXPECT_EQ(note.folder_id->view(), "");
    EXPECT_TRUE(note.favorite);
  }
  {
    // Covers the three forms of an optional secret in one request: cardNumber is sent empty, cvv
    // is not sent, and pin is null. The first is kept as an empty value and the other two decode
    // as absent.
    auto request = decoded<UpdateCredentialRequest>(
        R"({"type":"bankCard","credentialId":"ID","name":"V","cardholderName":"A","cardNumber":"","expiration":"1",)"
        R"("pin":null,"favorite":false})");
    ASSERT_EQ(request.kind(), CredentialRequestKind::BankCard);
    const auto& card = std::get<UpdateBankCardRequest>(request.fields);
    EXPECT_EQ(card.credential_id.view(), "ID");
    ASSERT_TRUE(card.card_number.has_value()) << "present and empty is not absent";
    EXPECT_EQ(card.card_number->view(), "");
    EXPECT_FALSE(card.cvv.has_value());
    EXPECT_FALSE(card.pin.has_value());
  }
  {
    // Positions after the tag stand for credentialId, name, url, username, password, description,
    // folderId and favorite. Distinct texts make a shifted position visible.
    auto request = decoded<UpdateCredentialRequest>(R"(["web","id","n","u","us","new","d","f",true])");
    const auto& web = std::get<UpdateWebCredentialRequest>(request.fields);
    EXPECT_EQ(web.password->view(), "new");
    EXPECT_EQ(web.description.view(), "d");
    EXPECT_EQ(web.folder_id->view(), "f");
    EXPECT_TRUE(web.favorite);
  }
}

// The conversion consumes the request, so a decoded temporary is passed straight in. It picks the
// input type by kind and carries values over without trimming or merging them.
TEST(CredentialRequests, BecomeTheUseCaseInputsFieldForField) {
  const CreateCredentialInput web = into_create_credential_input(decoded<CreateCredentialRequest>(
      R"({"type":"web","name":"A","url":"https://a.example","username":"u","password":"p","description":"d",)"
      R"("folderId":"F","favorite":true})"));
  // A reference into the variant, so the input has to stay alive while it is used; the named
  // variables of this test see to that.
  const auto& w = std::get<WebCredentialInput>(web);
  EXPECT_EQ(w.name.view(), "A");
  EXPECT_EQ(w.url.view(), "https://a.example");
  EXPECT_EQ(w.username.view(), "u");
  EXPECT_EQ(w.password.view(), "p");
  EXPECT_EQ(w.description.view(), "d");
  EXPECT_EQ(w.folder_id, std::optional<std::string>("F"));
  EXPECT_TRUE(w.favorite);

  // The array form is used here, so this also ties the order of the card elements to the input
  // fields.
  const CreateCredentialInput card = into_create_credential_input(
      decoded<CreateCredentialRequest>(R"(["bankCard","V","Ana","4111","12/29","123","0000",false])"));
  const auto& c = std::get<BankCardInput>(card);
  EXPECT_EQ(c.cardholder_name.view(), "Ana");
  EXPECT_EQ(c.card_number.view(), "4111");
  EXPECT_EQ(c.expiration.view(), "12/29");
  EXPECT_EQ(c.cvv.view(), "123");
  EXPECT_EQ(c.pin.view(), "0000");

  // The null card number, the empty cvv and the pin of 9 go in as three different cases and have
  // to stay different on the way to the update.
  const UpdateCredentialInput card_update = into_update_credential_input(
      decoded<UpdateCredentialRequest>(R"(["bankCard","ID","V","Ana",null,"12/29","","9",true])"));
  const auto& u = std::get<BankCardUpdate>(card_update);
  EXPECT_EQ(u.credential_id, "ID");
  // Absent must not become empty: an empty secret is a value that was sent, as the cvv below
  // shows.
  EXPECT_FALSE(u.card_number.has_value());
  EXPECT_EQ(u.cvv, std::optional<SecretString>(""));
  EXPECT_EQ(u.pin, std::optional<SecretString>("9"));
  EXPECT_TRUE(u.favorite);

  const UpdateCredentialInput note = into_update_credential_input(
      decoded<UpdateCredentialRequest>(R"({"type":"secureNote","credentialId":"ID","name":"N","content":"c","favorite":false})"));
  const auto& n = std::get<SecureNoteUpdate>(note);
  EXPECT_EQ(n.content.view(), "c");
  // No folderId key was sent, and the conversion keeps it absent instead of making it an empty
  // string.
  EXPECT_FALSE(n.folder_id.has_value());
}

// Watches the zeroing allocator hand back one buffer: released at all, and with zeros only.
struct ReleaseLog {
  // The members are static because the observer is a plain function without a context argument.
  // They therefore keep their values between rounds and must be reset before each one.
  static inline const char* watched = nullptr;
  static inline bool released = false;
  static inline bool dirty = false;
  // Called with a block and its size while the bytes can still be read.
  static void observe(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    // Ignores blocks that do not contain the watched address. The start is included and the end is
    // not, and the address may lie inside a block, not just at its start.
    if (watched < bytes || watched >= bytes + size) return;
    released = true;
    // Looks at the whole block, not just the length of the secret, and stays set once any nonzero
    // byte has been seen.
    dirty = dirty || std::any_of(bytes, bytes + size, [](char b) { return b != 0; });
  }
};

// Runs the same check twice, once dropping the request itself and once dropping the input made
// from it. Either way the password buffer must be released, and hold nothing but zeros when it is.
TEST(CredentialRequests, ReleasingTheRequestOrItsInputLeavesOnlyZeros) {
  // The length matters: a short text could be stored inside the string object, where a move
  // changes its address and the allocator never sees it.
  const std::string_view secret = "a long secret that never fits a short-string buffer";
  const std::string json = R"({"type":"web","name":"A","url":"","username":"u","password":")" + std::string(secret) +
                           R"(","favorite":false})";
  for (const bool through_input : {false, true}) {
    auto request = decoded<CreateCredentialRequest>(json);
    // Noted while the request still owns the buffer. Later it serves as an address to compare, and
    // is not read through again.
    const char* buffer = std::get<CreateWebCredentialRequest>(request.fields).password.data();
    // Makes sure that the address really points at the secret before it is watched. A failure
    // leaves the test here, with no observer installed yet.
    ASSERT_EQ(std::string_view(buffer, secret.size()), secret);

    ReleaseLog::watched = buffer;
    // Clears what the previous round recorded, otherwise its release would make this round pass.
    ReleaseLog::released = ReleaseLog::dirty = false;
    // Installed after decoding, so releases made while parsing and decoding are not looked at.
    secret_memory_detail::set_release_observer(&ReleaseLog::observe);
    if (through_input) {
      CreateCredentialInput input = into_create_credential_input(std::move(request));
      // The same address on both sides shows that the conversion passed the buffer on, so no
      // second copy of the password is left to wipe.
      EXPECT_EQ(std::get<WebCredentialInput>(input).password.data(), buffer) << "moved, not copied";
      // The input still owns the buffer here. It is released at the end of this block, while the
      // observer is active.
      EXPECT_FALSE(ReleaseLog::released);
    } else {
      // Assigning a fresh request drops the old fields, and with them the password, by the end of
      // this statement.
      request = CreateCredentialRequest();
    }
    // Removed before the checks, so that later releases, such as that of the request at the end of
    // the round, do not change the result.
    secret_memory_detail::set_release_observer(nullptr);
    // Needed beside the check for zeros: had the buffer never been released, dirty would be false
    // as well. The printed flag tells which round failed.
    EXPECT_TRUE(ReleaseLog::released) << through_input;
    EXPECT_FALSE(ReleaseLog::dirty) << through_input;
  }
}

}  // namespace
}  // namespace quillora::dto
