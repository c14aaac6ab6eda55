// Export: the chosen credentials, sealed under an export password into a portable `.qz` file.

#include <algorithm>
#include <ctime>
#include <vector>

#include "application/use_cases/transfer_conversions.hpp"
#include "application/use_cases/vault_service.hpp"
#include "domain/transfer_package.hpp"
#include "support/unicode_text.hpp"

namespace quillora {
namespace {

std::unexpected<AppError> fail(AppErrorKind kind) { return std::unexpected(AppError(kind)); }

// "quillora-credentials-20240501-080000.qz" for 2024-05-01T08:00:00Z.
std::string suggested_export_file_name(const UtcInstant& at) {
  const std::time_t seconds = static_cast<std::time_t>(at.seconds);
  std::tm utc{};
  char stamp[32] = {};
  if (gmtime_r(&seconds, &utc) == nullptr || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc) == 0) {
    stamp[0] = '\0';  // unreachable for a clock after 1970; the name then only lacks its stamp
  }
  std::string name = "quillora-credentials-";
  name.append(stamp).append(".qz");
  return name;
}

}  // namespace

Result<ExportResult> VaultService::export_credentials(std::string_view export_password, std::string_view confirmation,
                                                      std::span<const std::string> credential_ids) {
  const std::uint64_t ends_before = ends_before_now();
  const std::size_t length = unicode::count_scalar_values(export_password);
  if (length < kExportPasswordMinLength || length > kExportPasswordMaxLength) {
    return fail(AppErrorKind::WeakExportPassword);
  }
  if (!equal_constant_time(export_password, confirmation))
    return fail(AppErrorKind::ExportPasswordConfirmationMismatch);
  if (credential_ids.empty() || credential_ids.size() > MAX_TRANSFER_CREDENTIALS) {
    return fail(AppErrorKind::DataExportFailed);
  }

  auto session = copy_open_session_key();
  if (!session) return std::unexpected(std::move(session.error()));
  // The file travels: its password must not also open the vault.
  auto same = [&] {
    OutsideWait waiting(*this);
    return ports_.cipher->verify_password(session->key, export_password);
  }();
  if (same) return fail(AppErrorKind::ExportPasswordMatchesMaster);
  if (same.error().kind() != AppErrorKind::InvalidMasterPassword) return std::unexpected(std::move(same.error()));

  std::optional<SecretBytes> text;
  std::uint64_t exported = 0;
  {
    auto lock = relock_same_session(session->ended_before);
    if (!lock) return std::unexpected(std::move(lock.error()));
    const Vault& vault = lock->session().vault;
    std::vector<Uuid> ids;
    ids.reserve(credential_ids.size());
    for (const std::string& id_text : credential_ids) {
      const std::optional<Uuid> id = Uuid::parse(id_text);
      if (!id) return fail(AppErrorKind::CredentialNotFound);
      ids.push_back(*id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<const Credential*> chosen;
    chosen.reserve(ids.size());
    for (const Credential& credential : vault.credentials) {
      if (std::binary_search(ids.begin(), ids.end(), credential.id)) chosen.push_back(&credential);
    }
    if (chosen.size() < ids.size()) return fail(AppErrorKind::CredentialNotFound);

    CredentialTransferPackage package{TRANSFER_PAYLOAD_VERSION, now_utc(), {}};
    package.credentials.reserve(chosen.size());
    for (const Credential* credential : chosen)
      package.credentials.push_back(to_transfer_record(*credential, vault.folders));
    text = serialize_transfer_package(package);
    exported = package.credentials.size();
  }  // the records are wiped and the lock released: the sealing derives a key, then the dialog waits

  auto file = [&] {
    OutsideWait waiting(*this);
    return ports_.transfer_cipher->seal(export_password, *text);
  }();
  text.reset();  // the package text is wiped as soon as it is sealed
  if (!file) return std::unexpected(std::move(file.error()));
  if (ends_begun_.load() != ends_before) return fail(AppErrorKind::VaultLocked);

  // What the session held is no longer the person's to export once it has ended: the dialog closes
  // (or never opens) and nothing is written.
  const DialogStillWanted still_wanted = dialog_still_wanted(ends_before, session->ended_before);
  const std::string suggested = suggested_export_file_name(now_utc());
  auto saved = ports_.file_dialogs->save_export_file(suggested, *file, still_wanted);
  if (!saved) return std::unexpected(std::move(saved.error()));
  if (!*saved) {
    if (!still_wanted()) return fail(AppErrorKind::VaultLocked);
    return ExportResult{true, std::nullopt, 0};
  }
  return ExportResult{false, file_name_of(**saved), exported};
}

}  // namespace quillora
