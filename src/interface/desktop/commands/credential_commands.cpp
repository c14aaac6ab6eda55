#include "interface/desktop/commands/credential_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

void list_credentials(CommandRoad& call) {
  call.run_job([service = call.state().vault_service] { return service->list_credentials(); },
               [](dto::AnswerWriter& out, const std::vector<CredentialOverview>& overviews) {
                 dto::write_credential_summaries(out, overviews);
               });
}

void set_credential_favorite(CommandRoad& call) {
  auto request = call.take_request<dto::SetCredentialFavoriteRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->set_credential_favorite(request.credential_id.view(), request.favorite);
  }, dto::write_credential_summary);
}

void clone_credential(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->clone_credential(request.credential_id.view());
  }, dto::write_credential_summary);
}

// Answers the removed credential's id in lower case, whatever case the request used.
void delete_credential(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->delete_credential(request.credential_id.view());
  }, dto::write_id);
}

void copy_credential_share_text(CommandRoad& call) {
  auto request = call.take_request<dto::CredentialIdRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->copy_credential_share_text(request.credential_id.view());
  });
}

}  // namespace quillora::commands
