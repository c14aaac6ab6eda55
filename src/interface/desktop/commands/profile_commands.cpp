/*
 * Reads and updates the user profile through jobs on the vault service, both answering the profile
 * in the same form.
 */
#include "interface/desktop/commands/profile_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

void get_user_profile(CommandRoad& call) {
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service] { return service->get_user_profile(); },
               dto::write_user_profile);
}

void update_user_profile(CommandRoad& call) {
  auto request = call.take_request<dto::UpdateProfileRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    // Stays empty when the request has no avatar, so the service can tell that from an empty text.
    // The view points into the captured request.
    std::optional<std::string_view> avatar;
    if (request.avatar_data_url) avatar = request.avatar_data_url->view();
    return service->update_user_profile(request.name.view(), request.email.view(), avatar);
  }, dto::write_user_profile);
}

}  // namespace quillora::commands
