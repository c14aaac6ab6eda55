#pragma once
// The transfer package: the chosen credentials in a portable form, the JSON document that the `.qz`
// envelope seals. It carries none of the vault's identifiers, times or password histories, and
// names folders by name, so that it can be imported into any vault.
//
// Two generations exist: the current package (payload version 3) holds records of all three kinds,
// each tagged by a "type" key; the older one (payload version 2) held web logins only, untagged.
// The export writes only the current form; the import reads both.
//
// Every text of a record is a SecretString, wiped when released, and so are the package texts that
// the writer produces and the reader's working copies. Which versions and how many records are
// accepted is the import's decision, not this module's.
//
// Thread safety: plain functions on plain values; any number of calls may run at once.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "domain/credential.hpp"
#include "domain/utc_time.hpp"
#include "support/json/json_error.hpp"
#include "support/json/json_value.hpp"
#include "support/json/json_writer.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr std::uint16_t TRANSFER_PAYLOAD_VERSION = 3;
inline constexpr std::uint16_t LEGACY_TRANSFER_PAYLOAD_VERSION = 2;

// The three kinds of exported credential. `folder` is the folder's name, or none; a bank card has no
// folder. Declared outside CredentialTransferRecord so that they are complete (and default
// constructible) wherever the record is used.
struct WebTransferRecord {
  SecretString name;
  SecretString url;
  SecretString username;
  SecretString password;
  SecretString description;
  std::optional<SecretString> folder;
  bool favorite = false;

  friend bool operator==(const WebTransferRecord&, const WebTransferRecord&) = default;
};

struct BankCardTransferRecord {
  SecretString name;
  SecretString cardholder_name;
  SecretString card_number;
  SecretString expiration;
  SecretString cvv;
  SecretString pin;
  bool favorite = false;

  friend bool operator==(const BankCardTransferRecord&, const BankCardTransferRecord&) = default;
};

struct SecureNoteTransferRecord {
  SecretString name;
  SecretString content;
  std::optional<SecretString> folder;
  bool favorite = false;

  friend bool operator==(const SecureNoteTransferRecord&, const SecureNoteTransferRecord&) = default;
};

// One exported credential. JSON: {"type": tag, ...the variant's keys}, the bank-card keys in snake
// case.
struct CredentialTransferRecord {
  using Web = WebTransferRecord;
  using BankCard = BankCardTransferRecord;
  using SecureNote = SecureNoteTransferRecord;

  // Alternatives in the order of CredentialKind.
  std::variant<Web, BankCard, SecureNote> data;

  CredentialKind kind() const noexcept { return static_cast<CredentialKind>(data.index()); }
  const SecretString& name() const noexcept {
    return std::visit([](const auto& fields) -> const SecretString& { return fields.name; }, data);
  }

  friend bool operator==(const CredentialTransferRecord&, const CredentialTransferRecord&) = default;
};

struct CredentialTransferPackage {
  std::uint16_t payload_version = TRANSFER_PAYLOAD_VERSION;
  UtcInstant exported_at;
  std::vector<CredentialTransferRecord> credentials;

  friend bool operator==(const CredentialTransferPackage&, const CredentialTransferPackage&) = default;
};

// An older web login: the keys of the web variant, without a tag.
struct LegacyCredentialTransferRecord {
  SecretString name;
  SecretString url;
  SecretString username;
  SecretString password;
  SecretString description;
  std::optional<SecretString> folder;
  bool favorite = false;

  friend bool operator==(const LegacyCredentialTransferRecord&, const LegacyCredentialTransferRecord&) = default;
};

struct LegacyCredentialTransferPackage {
  std::uint16_t payload_version = LEGACY_TRANSFER_PAYLOAD_VERSION;
  UtcInstant exported_at;
  std::vector<LegacyCredentialTransferRecord> credentials;

  friend bool operator==(const LegacyCredentialTransferPackage&, const LegacyCredentialTransferPackage&) = default;
};

// What reading a package gives: a current or an older package.
using CredentialTransferPackageWire = std::variant<CredentialTransferPackage, LegacyCredentialTransferPackage>;

// Compact JSON in UTF-8: {"payloadVersion","exportedAt","credentials"}, each record's "type" first
// and then its keys in declared order, `folder` and `favorite` always written (a bank card has no
// `folder` key at all), the time in its file form with "Z". Cannot fail.
SecretBytes serialize_transfer_package(const CredentialTransferPackage& package);
void serialize_transfer_record(const CredentialTransferRecord& record, json::SecretWriter& out);

// Reads the bytes as one JSON value (white space around it only; no byte-order mark; nesting capped
// by the JSON reader), first as a current package and, when that fails for any reason, as an older
// one; neither attempt looks at `payloadVersion`. Strict at every level: objects only (no positional
// form), every key exact, no key unknown to the record or repeated, required keys present, `folder`
// a string or null, `favorite` true or false. A package whose records mix both forms reads as
// neither. The diagnostic of a failure names keys and types only; callers show none.
json::ReadResult<CredentialTransferPackageWire> read_transfer_package(std::span<const std::uint8_t> bytes);

// One element of a current package's `credentials` array: an object with "type" exactly once, at
// any position, and only the keys of that variant. Strings are moved out of the tree.
json::ReadResult<CredentialTransferRecord> read_transfer_record(json::Value& value);

// Older records become web records with the same texts, in the same order; the older records are
// released (wiped) on the way.
std::vector<CredentialTransferRecord> convert_legacy_transfer_records(
    std::vector<LegacyCredentialTransferRecord> records);

}  // namespace quillora
