/*
 * Runs the folder calls as jobs on the vault service. Listing is marked as a vault read and
 * answers all summaries; the calls that change folders carry no mark and answer what the change
 * produced. Ids and names reach the service as views into the request the job holds.
 */
#include "interface/desktop/commands/folder_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

void list_folders(CommandRoad& call) {
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service] { return service->list_folders(); },
               [](dto::AnswerWriter& out, const std::vector<FolderSummary>& folders) {
                 dto::write_folder_summaries(out, folders);
               });
}

void create_folder(CommandRoad& call) {
  auto request = call.take_request<dto::CreateFolderRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->create_folder(request.name.view());
  }, dto::write_folder_summary);
}

void rename_folder(CommandRoad& call) {
  auto request = call.take_request<dto::RenameFolderRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->rename_folder(request.folder_id.view(), request.name.view());
  }, dto::write_folder_summary);
}

// Answers a deletion result of its own kind, not a folder summary as creating and renaming do.
void delete_folder(CommandRoad& call) {
  auto request = call.take_request<dto::FolderIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->delete_folder(request.folder_id.view());
  }, dto::write_folder_deletion_result);
}

}  // namespace quillora::commands
