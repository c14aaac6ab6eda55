/*
 * Turns stored credentials into the records of an export and turns an import file's records back
 * into credentials. Data comes in through read_import_package, which settles the package's
 * generation and then rejects the whole package at its first bad record.
 * build_credential_from_transfer_record makes one credential at a time and takes the folder as an
 * identifier, so a record's folder name has to be resolved to one before the call. Both import
 * steps rest on check_transfer_record, and every refusal made here is the same InvalidImportFile.
 */
#include "application/use_cases/transfer_conversions.hpp"

#include <algorithm>

#include "application/use_cases/credential_rules.hpp"
#include "application/use_cases/folder_records.hpp"
#include "application/use_cases/transfer_records.hpp"
#include "support/unicode_text.hpp"

namespace quillora {
namespace {

// A folder identifier that matches no folder gives the same answer as no identifier, so a dangling
// reference is exported as a credential without a folder.
std::optional<SecretString> folder_name_of(const std::optional<Uuid>& folder_id, std::span<const VaultFolder> folders) {
  if (!folder_id) return std::nullopt;
  const auto found =
      std::find_if(folders.begin(), folders.end(), [&](const VaultFolder& folder) { return folder.id == *folder_id; });
  if (found == folders.end()) return std::nullopt;
  return found->name;
}

SecretString trimmed(const SecretString& text) { return SecretString(unicode::trim_white_space(text.view())); }

std::unexpected<AppError> invalid_file() { return std::unexpected(AppError(AppErrorKind::InvalidImportFile)); }

}  // namespace

// The pointer leads into `record` and is valid only as long as that record is. Null means the kind
// has no folder at all, while a pointer to an empty optional means a web record or note that names
// none; callers must test both before reading the name.
const std::optional<SecretString>* transfer_record_folder(const CredentialTransferRecord& record) noexcept {
  if (const auto* web = std::get_if<CredentialTransferRecord::Web>(&record.data)) return &web->folder;
  if (const auto* note = std::get_if<CredentialTransferRecord::SecureNote>(&record.data)) return &note->folder;
  return nullptr;  // a bank card has no folder
}

Result<CredentialTransferPackage> read_import_package(std::span<const std::uint8_t> decrypted) {
  auto wire = read_transfer_package(decrypted);
  if (!wire) return invalid_file();
  CredentialTransferPackage package;
  if (auto* current = std::get_if<CredentialTransferPackage>(&*wire)) {
    // The shape that was read and the version number must agree: a current-shaped package bearing
    // the legacy number is refused, not converted.
    if (current->payload_version != TRANSFER_PAYLOAD_VERSION) return invalid_file();
    package = std::move(*current);
  } else {
    auto& legacy = std::get<LegacyCredentialTransferPackage>(*wire);
    if (legacy.payload_version != LEGACY_TRANSFER_PAYLOAD_VERSION) return invalid_file();
    package = CredentialTransferPackage{TRANSFER_PAYLOAD_VERSION, legacy.exported_at,
                                        convert_legacy_transfer_records(std::move(legacy.credentials))};
  }
  // Tested after the conversion, so one check covers both generations.
  if (package.credentials.empty() || package.credentials.size() > MAX_TRANSFER_CREDENTIALS) {
    return invalid_file();
  }
  for (const CredentialTransferRecord& record : package.credentials) {
    if (auto valid = check_transfer_record(record); !valid) return std::unexpected(std::move(valid.error()));
    const std::optional<SecretString>* folder = transfer_record_folder(record);
    // The length is counted in scalar values, not bytes, and without the outer white space: 80
    // accented letters between two blanks pass, 81 letters do not. The name itself stays untrimmed
    // in the returned package.
    if (folder != nullptr && folder->has_value() &&
        unicode::count_scalar_values(unicode::trim_white_space((*folder)->view())) > kFolderNameMaxLength) {
      return invalid_file();
    }
  }
  return package;
}

CredentialTransferRecord to_transfer_record(const Credential& credential, std::span<const VaultFolder> folders) {
  if (const auto* web = std::get_if<WebCredentialData>(&credential.data)) {
    // The braces fill the record by position. Neighbouring texts share the type SecretString, so
    // two swapped arguments would still compile and export values under the wrong field.
    return {CredentialTransferRecord::Web{credential.name, web->url, web->username, web->password, web->description,
                                          folder_name_of(web->folder_id, folders), credential.favorite}};
  }
  if (const auto* card = std::get_if<BankCardData>(&credential.data)) {
    return {CredentialTransferRecord::BankCard{credential.name, card->cardholder_name, card->card_number,
                                               card->expiration, card->cvv, card->pin, credential.favorite}};
  }
  const auto& note = std::get<SecureNoteData>(credential.data);
  return {CredentialTransferRecord::SecureNote{credential.name, note.content, folder_name_of(note.folder_id, folders),
                                               credential.favorite}};
}

std::optional<std::string> file_name_of(std::string_view path) {
  std::string_view last;
  std::size_t at = 0;
  while (at < path.size()) {
    // Clamping to the path's size matters for the last component: find gives npos there, and npos
    // + 1 would wrap `at` to 0 and loop forever. For "/a/b/" the components are "", "a" and "b",
    // and "b" is kept.
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view component = path.substr(at, slash - at);
    if (!component.empty() && component != ".") last = component;
    at = slash + 1;
  }
  // Only a final ".." gives none: "a/.." has no name, while "a/../b" gives "b".
  if (last.empty() || last == "..") return std::nullopt;
  return std::string(last);
}

Result<void> check_transfer_record(const CredentialTransferRecord& record) {
  Result<void> valid;
  if (const auto* web = std::get_if<CredentialTransferRecord::Web>(&record.data)) {
    valid = validate_web_fields(web->name.view(), web->url.view(), web->username.view(), web->description.view());
    // Runs only when the other fields passed; otherwise a valid password would overwrite their
    // refusal with success.
    if (valid) valid = validate_credential_password(web->password.view());
  } else if (const auto* card = std::get_if<CredentialTransferRecord::BankCard>(&record.data)) {
    valid = validate_bank_card(card->name.view(), card->cardholder_name.view(), card->card_number.view(),
                               card->expiration.view(), card->cvv.view(), card->pin.view());
  } else {
    const auto& note = std::get<CredentialTransferRecord::SecureNote>(record.data);
    valid = validate_secure_note(note.name.view(), note.content.view());
  }
  if (!valid) return invalid_file();  // the page learns neither the record nor the rule
  return {};
}

Result<Credential> build_credential_from_transfer_record(const CredentialTransferRecord& record,
                                                         std::optional<Uuid> folder_id, RandomSource& random,
                                                         const UtcClock& clock) {
  // Checked again here, so the function does not depend on the record having come through
  // read_import_package.
  if (auto valid = check_transfer_record(record); !valid) return std::unexpected(std::move(valid.error()));
  if (const auto* web = std::get_if<CredentialTransferRecord::Web>(&record.data)) {
    return Credential::new_web(random, clock, trimmed(web->name), trimmed(web->url), trimmed(web->username),
                               web->password, trimmed(web->description), folder_id, web->favorite);
  }
  if (const auto* card = std::get_if<CredentialTransferRecord::BankCard>(&record.data)) {
    return Credential::new_bank_card(random, clock, trimmed(card->name), trimmed(card->cardholder_name),
                                     card->card_number, trimmed(card->expiration), card->cvv, card->pin,
                                     card->favorite);
  }
  const auto& note = std::get<CredentialTransferRecord::SecureNote>(record.data);
  return Credential::new_secure_note(random, clock, trimmed(note.name), note.content, folder_id, note.favorite);
}

}  // namespace quillora
