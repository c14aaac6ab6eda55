/*
 * Writes a credential package as compact JSON bytes and reads one back, in the current tagged form
 * or the older untagged one. Writing goes record by record: the tag first, then the write_fields
 * overload for the variant held. Reading parses the whole text into one tree and runs read_package
 * over it, first with read_transfer_record and, if that fails, with read_legacy_record. The
 * readers move texts out of the tree, so the order of their checks is what lets the second attempt
 * use it. Older records become web logins through convert_legacy_transfer_records, a separate step
 * for the caller.
 */
#include "domain/transfer_package.hpp"

#include "domain/json_fields.hpp"
#include "support/json/json_reader.hpp"
#include "support/json/json_record.hpp"

namespace quillora {
namespace {

// The package comes from outside the program: nothing it does not declare is accepted.
constexpr json::RecordPolicy kTransferPolicy{json::DuplicateKeys::Refuse, json::UnknownKeys::Refuse,
                                             json::PositionalForm::Refuse};

// The indexes are used by serialize_transfer_package and by read_package, so a key that moves here
// must move in both.
constexpr std::string_view kPackageKeys[] = {"payloadVersion", "exportedAt", "credentials"};
// The order must match both the alternatives of CredentialTransferRecord::data and the values of
// CredentialKind: writing picks the tag by data.index(), and reading casts the tag's position to a
// CredentialKind. A bank card, at index 1, is written as "bankCard" and has to read back as 1.
constexpr std::string_view kTags[] = {"web", "bankCard", "secureNote"};
// "type" stands beside each variant's keys, so each key list starts with it.
constexpr std::string_view kWebKeys[] = {"type", "name", "url", "username", "password", "description", "folder",
                                         "favorite"};
// Two keys here are spelled with underscores, unlike the package's own keys. The spelling is part
// of the file format: with unknown keys refused, a changed name would shut out packages already
// written.
constexpr std::string_view kBankCardKeys[] = {"type", "name", "cardholder_name", "card_number", "expiration",
                                              "cvv", "pin", "favorite"};
constexpr std::string_view kSecureNoteKeys[] = {"type", "name", "content", "folder", "favorite"};
// There is no "type" here, and kTransferPolicy refuses unknown keys, so a tagged record can never
// pass as an older one. read_transfer_package relies on this.
constexpr std::string_view kLegacyKeys[] = {"name", "url", "username", "password", "description", "folder", "favorite"};

// The caller has already written the key, so a value must follow in both cases; an absent folder
// is written as null, not left out.
void write_folder(json::SecretWriter& out, const std::optional<SecretString>& folder) {
  if (folder) {
    out.string(folder->view());
  } else {
    out.null();
  }
}

// Starts at key 1 in this and the other overloads, because serialize_transfer_record has already
// written key 0, "type".
void write_fields(json::SecretWriter& out, const CredentialTransferRecord::Web& web) {
  out.key(kWebKeys[1]).string(web.name.view());
  out.key(kWebKeys[2]).string(web.url.view());
  out.key(kWebKeys[3]).string(web.username.view());
  out.key(kWebKeys[4]).string(web.password.view());
  out.key(kWebKeys[5]).string(web.description.view());
  out.key(kWebKeys[6]);
  write_folder(out, web.folder);
  out.key(kWebKeys[7]).boolean(web.favorite);
}

void write_fields(json::SecretWriter& out, const CredentialTransferRecord::BankCard& card) {
  out.key(kBankCardKeys[1]).string(card.name.view());
  out.key(kBankCardKeys[2]).string(card.cardholder_name.view());
  out.key(kBankCardKeys[3]).string(card.card_number.view());
  out.key(kBankCardKeys[4]).string(card.expiration.view());
  out.key(kBankCardKeys[5]).string(card.cvv.view());
  out.key(kBankCardKeys[6]).string(card.pin.view());
  out.key(kBankCardKeys[7]).boolean(card.favorite);
}

void write_fields(json::SecretWriter& out, const CredentialTransferRecord::SecureNote& note) {
  out.key(kSecureNoteKeys[1]).string(note.name.view());
  out.key(kSecureNoteKeys[2]).string(note.content.view());
  out.key(kSecureNoteKeys[3]);
  write_folder(out, note.folder);
  out.key(kSecureNoteKeys[4]).boolean(note.favorite);
}

// The record readers read key 0 ("type") no further: the tag was read before the record was opened.
// Each reader fills its variant in place: the record is never moved field by field.
json::ReadResult<CredentialTransferRecord> read_web(const json::Record& record) {
  // The variant is given its Web alternative first, since std::get throws when another one is
  // held.
  CredentialTransferRecord read{CredentialTransferRecord::Web{}};
  auto& web = std::get<CredentialTransferRecord::Web>(read.data);
  QUILLORA_JSON_TRY(record.required(1, web.name, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, web.url, json::read_string));
  QUILLORA_JSON_TRY(record.required(3, web.username, json::read_string));
  QUILLORA_JSON_TRY(record.required(4, web.password, json::read_string));
  QUILLORA_JSON_TRY(record.required(5, web.description, json::read_string));
  // The folder may be missing or null, and both mean no folder; a missing favorite keeps the
  // record's default. The keys above must be present.
  QUILLORA_JSON_TRY(record.optional(6, web.folder, json::nullable(json::read_string)));
  QUILLORA_JSON_TRY(record.optional(7, web.favorite, json::read_bool));
  return read;
}

json::ReadResult<CredentialTransferRecord> read_bank_card(const json::Record& record) {
  // A bank card has no folder, and a "folder" key in one is refused as unknown when the record is
  // opened.
  CredentialTransferRecord read{CredentialTransferRecord::BankCard{}};
  auto& card = std::get<CredentialTransferRecord::BankCard>(read.data);
  QUILLORA_JSON_TRY(record.required(1, card.name, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, card.cardholder_name, json::read_string));
  QUILLORA_JSON_TRY(record.required(3, card.card_number, json::read_string));
  QUILLORA_JSON_TRY(record.required(4, card.expiration, json::read_string));
  QUILLORA_JSON_TRY(record.required(5, card.cvv, json::read_string));
  QUILLORA_JSON_TRY(record.required(6, card.pin, json::read_string));
  QUILLORA_JSON_TRY(record.optional(7, card.favorite, json::read_bool));
  return read;
}

json::ReadResult<CredentialTransferRecord> read_secure_note(const json::Record& record) {
  CredentialTransferRecord read{CredentialTransferRecord::SecureNote{}};
  auto& note = std::get<CredentialTransferRecord::SecureNote>(read.data);
  QUILLORA_JSON_TRY(record.required(1, note.name, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, note.content, json::read_string));
  QUILLORA_JSON_TRY(record.optional(3, note.folder, json::nullable(json::read_string)));
  QUILLORA_JSON_TRY(record.optional(4, note.favorite, json::read_bool));
  return read;
}

// Opening the record checks its keys before any text is moved out, so a tagged record is refused
// while still whole.
json::ReadResult<LegacyCredentialTransferRecord> read_legacy_record(json::Value& value) {
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kLegacyKeys, kTransferPolicy));
  LegacyCredentialTransferRecord legacy;
  QUILLORA_JSON_TRY(record.required(0, legacy.name, json::read_string));
  QUILLORA_JSON_TRY(record.required(1, legacy.url, json::read_string));
  QUILLORA_JSON_TRY(record.required(2, legacy.username, json::read_string));
  QUILLORA_JSON_TRY(record.required(3, legacy.password, json::read_string));
  QUILLORA_JSON_TRY(record.required(4, legacy.description, json::read_string));
  QUILLORA_JSON_TRY(record.optional(5, legacy.folder, json::nullable(json::read_string)));
  QUILLORA_JSON_TRY(record.optional(6, legacy.favorite, json::read_bool));
  return legacy;
}

template <class Package, class RecordReader>
json::ReadResult<Package> read_package(json::Value& value, RecordReader read_record) {
  // The version and the time are read before the list, so a package refused for either has had no
  // credential touched, and the second attempt meets the same refusal.
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kPackageKeys, kTransferPolicy));
  Package package;
  QUILLORA_JSON_TRY(record.required(0, package.payload_version, json::read_integer<std::uint16_t>));
  QUILLORA_JSON_TRY(record.required(1, package.exported_at, read_utc_instant));
  QUILLORA_JSON_TRY(record.required(2, package.credentials, json::array_of(read_record)));
  return package;
}

}  // namespace

void serialize_transfer_record(const CredentialTransferRecord& record, json::SecretWriter& out) {
  out.begin_object();
  out.key("type").string(kTags[record.data.index()]);
  // The visit chooses write_fields by the alternative held; a new alternative without an overload
  // would fail to compile.
  std::visit([&](const auto& fields) { write_fields(out, fields); }, record.data);
  out.end_object();
}

SecretBytes serialize_transfer_package(const CredentialTransferPackage& package) {
  json::SecretWriter out(json::Layout::Compact);
  out.begin_object();
  out.key(kPackageKeys[0]).unsigned_integer(package.payload_version);
  out.key(kPackageKeys[1]).string(package.exported_at.to_file_text());
  out.key(kPackageKeys[2]).begin_array();
  for (const CredentialTransferRecord& record : package.credentials) serialize_transfer_record(record, out);
  out.end_array();
  out.end_object();
  const SecretString text = out.take();  // wiped when this returns
  // Copies the text into the byte buffer, so two copies of the secrets exist until `text` is
  // released on return.
  return SecretBytes(text.data(), text.data() + text.size());
}

json::ReadResult<CredentialTransferRecord> read_transfer_record(json::Value& value) {
  if (value.if_object() == nullptr) return std::unexpected(json::invalid_type(value, "a transfer record"));
  // The tag is found before anything is moved out of the record: a record without one is left
  // untouched for the reading of an older package.
  json::Value* type = value.find("type");
  // This refusal is the usual outcome for an older package, whose first record then goes unchanged
  // to read_legacy_record.
  if (type == nullptr) return std::unexpected(json::missing_field("type", value.offset()));
  // A tag that is not in kTags is refused here, before any record is opened.
  QUILLORA_JSON_TRY_ASSIGN(tag, json::read_variant(*type, kTags));
  switch (static_cast<CredentialKind>(tag)) {
    case CredentialKind::Web: {
      // The tag is still a member of the object, so the key list must name "type" or opening would
      // refuse it as unknown.
      QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kWebKeys, kTransferPolicy));
      return read_web(record);
    }
    case CredentialKind::BankCard: {
      QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kBankCardKeys, kTransferPolicy));
      return read_bank_card(record);
    }
    // Leaves the switch for the lines below it, so that the function ends in a return on every
    // path.
    case CredentialKind::SecureNote: break;
  }
  QUILLORA_JSON_TRY_ASSIGN(record, json::Record::open(value, kSecureNoteKeys, kTransferPolicy));
  return read_secure_note(record);
}

json::ReadResult<CredentialTransferPackageWire> read_transfer_package(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Parsed once for both attempts; the tree owns the texts until a reader moves them out.
  auto tree = json::parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  // Readers move strings out of the tree, yet the second attempt can read the same tree: when the
  // first one fails, either its first record has no tag (refused before anything of it was moved)
  // or it has one, and then the older reading refuses that record before moving anything.
  if (auto current = read_package<CredentialTransferPackage>(*tree, read_transfer_record)) {
    // An empty credentials list ends here too: no record reader runs, so nothing tells the forms
    // apart and it counts as current.
    return CredentialTransferPackageWire(std::move(*current));
  }
  // The first attempt's error has been dropped, so the caller sees this reading's refusal. Take a
  // tagged record followed by an untagged one: the first attempt empties the former and fails on
  // the latter, then this one stops at the former's "type" and never reaches the emptied texts.
  QUILLORA_JSON_TRY_ASSIGN(legacy, read_package<LegacyCredentialTransferPackage>(*tree, read_legacy_record));
  return CredentialTransferPackageWire(std::move(legacy));
}

std::vector<CredentialTransferRecord> convert_legacy_transfer_records(
    std::vector<LegacyCredentialTransferRecord> records) {
  std::vector<CredentialTransferRecord> converted;
  // Reserving the final size means the records, once placed, are not moved again by a growing
  // vector.
  converted.reserve(records.size());
  for (LegacyCredentialTransferRecord& legacy : records) {
    // The values are matched to Web's members by position, and the first five are all texts:
    // reordering those members would swap, say, username and password with no error from the
    // compiler.
    converted.push_back(CredentialTransferRecord{CredentialTransferRecord::Web{
        std::move(legacy.name), std::move(legacy.url), std::move(legacy.username), std::move(legacy.password),
        std::move(legacy.description), std::move(legacy.folder), legacy.favorite}});
  }
  return converted;  // `records` goes out of scope with nothing left in it to wipe
}

}  // namespace quillora
