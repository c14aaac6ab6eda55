// Feeds arbitrary bytes to what an import does with a transfer file once it is decrypted: the
// package reader of both generations, the older records' conversion, the checks before a preview
// (read_import_package), the preview's rows and duplicate test, and the credentials the commit
// builds from the records.
//
// Besides crashes and sanitizer reports it checks that a current package writes back to a text that
// reads as the same package, that every record of an accepted package becomes a credential whose
// export passes the import's checks again, and that every web record is a duplicate of the
// credential built from it, for the preview and for the commit's index alike.

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "application/use_cases/import_preview.hpp"
#include "application/use_cases/transfer_conversions.hpp"
#include "domain/transfer_package.hpp"
#include "fuzz_support.hpp"

using namespace quillora;

namespace {

void check_package_round_trip(std::span<const std::uint8_t> bytes) {
  auto wire = read_transfer_package(bytes);
  if (!wire) return;
  if (auto* legacy = std::get_if<LegacyCredentialTransferPackage>(&*wire)) {
    const std::size_t count = legacy->credentials.size();
    if (convert_legacy_transfer_records(std::move(legacy->credentials)).size() != count) {
      fuzz::fail("converting older records changed their number");
    }
    return;
  }
  const auto& package = std::get<CredentialTransferPackage>(*wire);
  const SecretBytes written = serialize_transfer_package(package);
  auto again = read_transfer_package(written);
  if (!again || !std::holds_alternative<CredentialTransferPackage>(*again) ||
      !(std::get<CredentialTransferPackage>(*again) == package)) {
    fuzz::fail("package round trip changed the package");
  }
}

void check_import(std::span<const std::uint8_t> bytes) {
  auto package = read_import_package(bytes);
  if (!package) return;
  const std::span<const CredentialTransferRecord> records = package->credentials;

  fuzz::CountingRandomSource random;
  fuzz::FixedUtcClock clock;
  std::vector<Credential> built;
  built.reserve(records.size());
  for (const CredentialTransferRecord& record : records) {
    auto credential = build_credential_from_transfer_record(record, std::nullopt, random, clock);
    if (!credential) fuzz::fail("a record that passed the checks builds no credential");
    if (!check_transfer_record(to_transfer_record(*credential, {}))) {
      fuzz::fail("an imported credential exports to a record the import refuses");
    }
    built.push_back(std::move(*credential));
  }

  const std::vector<ImportPreviewItem> rows = mark_import_duplicates(records, 0, built);
  if (rows.size() != records.size()) fuzz::fail("the preview has another number of rows than records");
  const ImportDuplicateIndex index(built);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto key = import_duplicate_key(records[i]);
    if (rows[i].index != i || rows[i].duplicate != key.has_value()) {
      fuzz::fail("a web record is not a duplicate of its own credential");
    }
    if (key && !index.first(*key)) fuzz::fail("the commit's index misses a record's own credential");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  check_package_round_trip(bytes);
  check_import(bytes);
  return 0;
}
