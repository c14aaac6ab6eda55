/*
 * Turns the session calls into jobs on the vault service. A command takes its request, if it has
 * one, then marks on the call what kind of work follows, and last hands run_job the work and,
 * where there is a result to answer, its writer. Without a usable request it returns before any
 * mark or job. The job captures what it uses, since it runs on a pool thread and may outlive the
 * command.
 */
#include "interface/desktop/commands/auth_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

void get_vault_status(CommandRoad& call) {
  call.unaffected_by_lock();
  call.run_job([service = call.state().vault_service] { return service->get_vault_status(); },
               dto::write_vault_status);
}

void create_vault(CommandRoad& call) {
  auto request = call.take_request<dto::CreateVaultRequest>();
  if (!request) return;
  call.derives_key();
  // The whole request moves into the job, because the password view given to the service points
  // into the request's own buffer.
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->create_vault(request.master_password.view());
  }, dto::write_session_result);
}

void unlock_vault(CommandRoad& call) {
  auto request = call.take_request<dto::UnlockVaultRequest>();
  if (!request) return;
  call.derives_key();
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->unlock_vault(request.master_password.view());
  }, dto::write_session_result);
}

// Asks the quick-unlock port itself, without the session lock.
void get_windows_hello_status(CommandRoad& call) {
  call.unaffected_by_lock();
  call.run_job([service = call.state().vault_service] { return service->ports().windows_hello->status(); },
               dto::write_windows_hello_status);
}

// Takes no request, as no password comes with it. The wait is marked as one for consent, not for a
// key, but the answer has the same form as that of unlock_vault.
void unlock_vault_with_windows_hello(CommandRoad& call) {
  call.awaits_consent();
  call.run_job([service = call.state().vault_service] {
    return service->unlock_vault_with_windows_hello();
  }, dto::write_session_result);
}

void lock_vault(CommandRoad& call) {
  call.locks();
  call.run_job([service = call.state().vault_service] { return service->lock_vault(); }, dto::write_lock_result);
}

void change_master_password(CommandRoad& call) {
  auto request = call.take_request<dto::ChangeMasterPasswordRequest>();
  if (!request) return;
  call.derives_key();  // the current password's check and the new key
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    // All three texts go to the service as given; nothing is compared here, not even the new
    // password with its confirmation.
    return service->change_master_password(request.current_master_password.view(),
                                           request.new_master_password.view(),
                                           request.new_master_password_confirmation.view());
  });
}

}  // namespace quillora::commands
