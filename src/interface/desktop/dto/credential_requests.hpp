#pragma once
// The requests of create_credential and update_credential: one record per kind of credential, picked
// by the request's "type" tag ("web", "bankCard", "secureNote").
//
// Decoding, the same for both requests:
//  - An object: the tag first. Its value is read before any field is looked at, so a bad or missing
//    tag always wins over a bad field: "unknown variant `x`, ...", "invalid type: ..., expected variant
//    identifier", or "missing field `type`". Then the kind's fields as every request object reads them
//    (request_decoder.hpp): keys in ascending byte order, keys of other kinds and unknown keys skipped
//    unexamined, then the first required key missing in declaration order.
//  - An array: element 0 is the tag, the rest the kind's fields in declaration order. `description`
//    and `folderId` may be left off the end; any other field missing fails "invalid length i, expected
//    struct variant CreateCredentialRequest::Web with 7 elements" (i counting fields, not the tag), and
//    surplus elements fail "invalid length n, expected 7 elements in sequence". An empty array has no
//    tag: "missing field `type`".
//  - Anything else: "invalid type: ..., expected internally tagged enum CreateCredentialRequest".
// A missing `description` is the empty text, a null one is refused; `folderId` is absent when missing
// or null. In an update the secrets that the page did not change (web `password`, card `cardNumber`,
// `cvv`, `pin`) are absent when missing or null, and kept as sent when present, even empty.
//
// Every text is a SecretString, wiped when the request (or the input made from it) is released.
//
// Thread safety: plain values and pure functions.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

#include "application/use_cases/credential_inputs.hpp"
#include "interface/desktop/dto/request_decoder.hpp"
#include "interface/desktop/dto/request_enums.hpp"
#include "support/json/json_value.hpp"
#include "support/secret_memory.hpp"

namespace quillora::dto {

// ---- create ----------------------------------------------------------------------------------------

struct CreateWebCredentialRequest {
  SecretString name;
  SecretString url;
  SecretString username;
  SecretString password;
  SecretString description;
  std::optional<SecretString> folder_id;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "CreateCredentialRequest::Web";
  static constexpr std::array kFields{FieldSpec{"name"},
                                      FieldSpec{"url"},
                                      FieldSpec{"username"},
                                      FieldSpec{"password"},
                                      FieldSpec{"description", FieldPresence::Optional},
                                      FieldSpec{"folderId", FieldPresence::Optional},
                                      FieldSpec{"favorite"}};
  static DecodeStatus read_field(CreateWebCredentialRequest& out, std::size_t index, json::Value& value);
};

struct CreateBankCardRequest {
  SecretString name;
  SecretString cardholder_name;
  SecretString card_number;
  SecretString expiration;
  SecretString cvv;
  SecretString pin;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "CreateCredentialRequest::BankCard";
  static constexpr std::array kFields{FieldSpec{"name"},       FieldSpec{"cardholderName"}, FieldSpec{"cardNumber"},
                                      FieldSpec{"expiration"}, FieldSpec{"cvv"},            FieldSpec{"pin"},
                                      FieldSpec{"favorite"}};
  static DecodeStatus read_field(CreateBankCardRequest& out, std::size_t index, json::Value& value);
};

struct CreateSecureNoteRequest {
  SecretString name;
  SecretString content;
  std::optional<SecretString> folder_id;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "CreateCredentialRequest::SecureNote";
  static constexpr std::array kFields{FieldSpec{"name"}, FieldSpec{"content"},
                                      FieldSpec{"folderId", FieldPresence::Optional}, FieldSpec{"favorite"}};
  static DecodeStatus read_field(CreateSecureNoteRequest& out, std::size_t index, json::Value& value);
};

struct CreateCredentialRequest {
  // Alternatives in the order of CredentialRequestKind.
  std::variant<CreateWebCredentialRequest, CreateBankCardRequest, CreateSecureNoteRequest> fields;
  static constexpr std::string_view kTypeName = "CreateCredentialRequest";

  static Decoded<CreateCredentialRequest> decode(json::Value& value);
  CredentialRequestKind kind() const noexcept { return static_cast<CredentialRequestKind>(fields.index()); }
};

// ---- update ----------------------------------------------------------------------------------------

struct UpdateWebCredentialRequest {
  SecretString credential_id;
  SecretString name;
  SecretString url;
  SecretString username;
  std::optional<SecretString> password;
  SecretString description;
  std::optional<SecretString> folder_id;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "UpdateCredentialRequest::Web";
  static constexpr std::array kFields{FieldSpec{"credentialId"},
                                      FieldSpec{"name"},
                                      FieldSpec{"url"},
                                      FieldSpec{"username"},
                                      FieldSpec{"password", FieldPresence::OptionalInObject},
                                      FieldSpec{"description", FieldPresence::Optional},
                                      FieldSpec{"folderId", FieldPresence::Optional},
                                      FieldSpec{"favorite"}};
  static DecodeStatus read_field(UpdateWebCredentialRequest& out, std::size_t index, json::Value& value);
};

struct UpdateBankCardRequest {
  SecretString credential_id;
  SecretString name;
  SecretString cardholder_name;
  std::optional<SecretString> card_number;
  SecretString expiration;
  std::optional<SecretString> cvv;
  std::optional<SecretString> pin;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "UpdateCredentialRequest::BankCard";
  static constexpr std::array kFields{FieldSpec{"credentialId"},
                                      FieldSpec{"name"},
                                      FieldSpec{"cardholderName"},
                                      FieldSpec{"cardNumber", FieldPresence::OptionalInObject},
                                      FieldSpec{"expiration"},
                                      FieldSpec{"cvv", FieldPresence::OptionalInObject},
                                      FieldSpec{"pin", FieldPresence::OptionalInObject},
                                      FieldSpec{"favorite"}};
  static DecodeStatus read_field(UpdateBankCardRequest& out, std::size_t index, json::Value& value);
};

struct UpdateSecureNoteRequest {
  SecretString credential_id;
  SecretString name;
  SecretString content;
  std::optional<SecretString> folder_id;
  bool favorite = false;
  static constexpr std::string_view kTypeName = "UpdateCredentialRequest::SecureNote";
  static constexpr std::array kFields{FieldSpec{"credentialId"}, FieldSpec{"name"}, FieldSpec{"content"},
                                      FieldSpec{"folderId", FieldPresence::Optional}, FieldSpec{"favorite"}};
  static DecodeStatus read_field(UpdateSecureNoteRequest& out, std::size_t index, json::Value& value);
};

struct UpdateCredentialRequest {
  // Alternatives in the order of CredentialRequestKind.
  std::variant<UpdateWebCredentialRequest, UpdateBankCardRequest, UpdateSecureNoteRequest> fields;
  static constexpr std::string_view kTypeName = "UpdateCredentialRequest";

  static Decoded<UpdateCredentialRequest> decode(json::Value& value);
  CredentialRequestKind kind() const noexcept { return static_cast<CredentialRequestKind>(fields.index()); }
};

// ---- into the use cases' inputs --------------------------------------------------------------------
// Every field moves over unchanged, nothing trimmed or filled in; the request is consumed, so its
// secrets live on only in the input, which wipes them when released.

CreateCredentialInput into_create_credential_input(CreateCredentialRequest request);
UpdateCredentialInput into_update_credential_input(UpdateCredentialRequest request);

}  // namespace quillora::dto
