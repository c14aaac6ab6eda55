#pragma once
// What the credential use cases receive from a decoded create or update request. Texts arrive exactly
// as decoded, untrimmed; the use cases decide what is judged and stored trimmed. Every credential text
// is a SecretString; identifier texts are not secret and stay plain.
//
// The alternatives of each variant are in the order of CredentialKind, so a request's kind is its
// index.

#include <optional>
#include <string>
#include <variant>

#include "support/secret_memory.hpp"

namespace quillora {

// ---- create ----

struct WebCredentialInput {
  SecretString name;
  SecretString url;
  SecretString username;
  SecretString password;
  SecretString description;
  std::optional<std::string> folder_id;  // absent or blank: no folder
  bool favorite = false;
};

struct BankCardInput {
  SecretString name;
  SecretString cardholder_name;
  SecretString card_number;
  SecretString expiration;
  SecretString cvv;
  SecretString pin;
  bool favorite = false;
};

struct SecureNoteInput {
  SecretString name;
  SecretString content;
  std::optional<std::string> folder_id;
  bool favorite = false;
};

using CreateCredentialInput = std::variant<WebCredentialInput, BankCardInput, SecureNoteInput>;

// ---- update ----
// An absent or empty secret (password, card number, security code, PIN) keeps the stored one.

struct WebCredentialUpdate {
  std::string credential_id;
  SecretString name;
  SecretString url;
  SecretString username;
  std::optional<SecretString> password;
  SecretString description;
  std::optional<std::string> folder_id;
  bool favorite = false;
};

struct BankCardUpdate {
  std::string credential_id;
  SecretString name;
  SecretString cardholder_name;
  std::optional<SecretString> card_number;
  SecretString expiration;
  std::optional<SecretString> cvv;
  std::optional<SecretString> pin;
  bool favorite = false;
};

struct SecureNoteUpdate {
  std::string credential_id;
  SecretString name;
  SecretString content;
  std::optional<std::string> folder_id;
  bool favorite = false;
};

using UpdateCredentialInput = std::variant<WebCredentialUpdate, BankCardUpdate, SecureNoteUpdate>;

}  // namespace quillora
