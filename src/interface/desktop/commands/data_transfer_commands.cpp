/*
 * Moves credentials out to and in from an export file through jobs on the vault service. Import is
 * split in two: prepare_import answers a preview, and a later call with an import session id
 * either commits or cancels. Only the export and the preparation are marked as waiting for a
 * person, since those are the ones that open a dialog.
 */
#include "interface/desktop/commands/data_transfer_commands.hpp"

#include <string>
#include <vector>

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

void export_credentials(CommandRoad& call) {
  auto request = call.take_request<dto::ExportCredentialsRequest>();
  if (!request) return;
  call.awaits_person();  // the save dialog
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    // Identifiers are no secrets; the use case takes them as plain texts.
    std::vector<std::string> ids;
    ids.reserve(request.credential_ids.size());
    for (const SecretString& id : request.credential_ids) ids.emplace_back(id.view());
    // The password and its confirmation are passed on uncompared, and an empty id list is passed
    // on as it is.
    return service->export_credentials(request.export_password.view(), request.export_password_confirmation.view(),
                                       ids);
  }, dto::write_export_result);
}

void prepare_import(CommandRoad& call) {
  auto request = call.take_request<dto::PrepareImportRequest>();
  if (!request) return;
  call.awaits_person();  // the open dialog
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->prepare_import(request.export_password.view());
  }, dto::write_import_preview);
}

void cancel_import(CommandRoad& call) {
  auto request = call.take_request<dto::CancelImportRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->cancel_import(request.import_session_id.view());
  });
}

// The second step of an import, which takes no password: the session id stands for what was
// prepared.
void commit_import(CommandRoad& call) {
  auto request = call.take_request<dto::CommitImportRequest>();
  if (!request) return;
  // Anything but Overwrite becomes Skip, so existing entries are replaced only on an explicit
  // wish. It is read before the request is moved into the job.
  const DuplicateStrategy strategy = request->duplicate_strategy == dto::DuplicateStrategyRequest::Overwrite
                                         ? DuplicateStrategy::Overwrite
                                         : DuplicateStrategy::Skip;
  call.run_job([service = call.state().vault_service, request = std::move(*request), strategy] {
    return service->commit_import(request.import_session_id.view(), request.detect_duplicates, strategy);
  }, dto::write_import_result);
}

}  // namespace quillora::commands
