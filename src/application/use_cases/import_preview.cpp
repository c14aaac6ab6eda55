/*
 * Turns import records into preview rows and marks those that repeat a web credential already in
 * the vault. Records and vault credentials are reduced to the same kind of key, folded address
 * plus folded user name. The index maps each key to the first position holding it, and
 * mark_import_duplicates looks every record up there. The preview compares records with the vault
 * only, not with each other.
 */
#include "application/use_cases/import_preview.hpp"

#include <functional>
#include <string_view>

#include "support/unicode_text.hpp"

namespace quillora {
namespace {

// Both import_duplicate_key overloads must fold alike, or equal entries would not meet: " Ana "
// and "ANA" both become "ana".
SecretString folded(std::string_view text) { return unicode::to_lower_full(unicode::trim_white_space(text)); }

}  // namespace

ImportPreviewItem summarize_import_record(const CredentialTransferRecord& record) {
  ImportPreviewItem row;
  row.credential_type = record.kind();
  row.name = record.name();
  if (const auto* web = std::get_if<CredentialTransferRecord::Web>(&record.data)) {
    row.url = web->url;
    row.username = web->username;
    row.folder = web->folder;
  } else if (const auto* card = std::get_if<CredentialTransferRecord::BankCard>(&record.data)) {
    row.url = SecretString(kImportBankCardLabel);
    row.username = card->cardholder_name;
  } else {
    // The last alternative is fetched with std::get, which throws if the record holds some other
    // type.
    const auto& note = std::get<CredentialTransferRecord::SecureNote>(record.data);
    row.url = SecretString(kImportSecureNoteLabel);
    row.folder = note.folder;
  }
  return row;
}

std::optional<ImportDuplicateKey> import_duplicate_key(const CredentialTransferRecord& record) {
  const auto* web = std::get_if<CredentialTransferRecord::Web>(&record.data);
  if (web == nullptr) return std::nullopt;
  return ImportDuplicateKey{folded(web->url.view()), folded(web->username.view())};
}

std::optional<ImportDuplicateKey> import_duplicate_key(const Credential& credential) {
  const auto* web = std::get_if<WebCredentialData>(&credential.data);
  if (web == nullptr) return std::nullopt;
  return ImportDuplicateKey{folded(web->url.view()), folded(web->username.view())};
}

std::size_t ImportDuplicateIndex::KeyHash::operator()(const ImportDuplicateKey& key) const noexcept {
  const std::size_t url = std::hash<std::string_view>()(key.url.view());
  const std::size_t username = std::hash<std::string_view>()(key.username.view());
  // The mix depends on order, so swapping address and user name generally gives another hash; a
  // plain xor would give 0 whenever the two are equal.
  return url ^ (username + 0x9e3779b97f4a7c15ull + (url << 6) + (url >> 2));
}

ImportDuplicateIndex::ImportDuplicateIndex(std::span<const Credential> credentials) {
  for (std::size_t position = 0; position < credentials.size(); ++position) {
    // try_emplace leaves an existing entry alone, so for equal keys at positions 2 and 5 the index
    // keeps 2.
    if (auto key = import_duplicate_key(credentials[position])) first_.try_emplace(std::move(*key), position);
  }
}

std::optional<std::size_t> ImportDuplicateIndex::first(const ImportDuplicateKey& key) const {
  const auto found = first_.find(key);
  if (found == first_.end()) return std::nullopt;
  return found->second;
}

void ImportDuplicateIndex::appended(ImportDuplicateKey key, std::size_t position) {
  // A key already present keeps its earlier position.
  first_.try_emplace(std::move(key), position);
}

std::vector<ImportPreviewItem> mark_import_duplicates(std::span<const CredentialTransferRecord> records,
                                                      std::uint64_t first_index,
                                                      std::span<const Credential> credentials) {
  const ImportDuplicateIndex index(credentials);
  std::vector<ImportPreviewItem> rows;
  rows.reserve(records.size());
  for (std::size_t position = 0; position < records.size(); ++position) {
    ImportPreviewItem row = summarize_import_record(records[position]);
    // Numbering continues from first_index: with 100, the third record gets 102.
    row.index = first_index + position;
    const auto key = import_duplicate_key(records[position]);
    // Cards and notes have no key, so they are never marked; the test also guards the dereference.
    row.duplicate = key && index.first(*key).has_value();
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace quillora
