/*
 * Runs the OneDrive calls as jobs on the vault service. Their marks differ: the probe is
 * unaffected by a lock, recovery derives a key from the given password, and switching and
 * reloading carry none.
 */
#include "interface/desktop/commands/sync_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

// Asks the storage port itself, without the session lock: the answer is the same locked or not.
void probe_onedrive_sync(CommandRoad& call) {
  call.unaffected_by_lock();
  call.run_job([service = call.state().vault_service]() -> Result<OneDriveProbeResult> {
    return service->ports().storage->probe_onedrive();
  }, dto::write_onedrive_probe_result);
}

// Answers the vault settings, in the form the settings commands use.
void set_onedrive_sync(CommandRoad& call) {
  auto request = call.take_request<dto::SetOneDriveSyncRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, enabled = request->enabled] {
    return service->set_onedrive_sync(enabled);
  }, dto::write_vault_settings_view);
}

// Answers a session result, as unlocking does, so the page can handle both alike.
void recover_onedrive_vault(CommandRoad& call) {
  auto request = call.take_request<dto::RecoverOneDriveVaultRequest>();
  if (!request) return;
  call.derives_key();
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->recover_onedrive_vault(request.master_password.view());
  }, dto::write_session_result);
}

void reload_synced_vault(CommandRoad& call) {
  call.run_job([service = call.state().vault_service] { return service->reload_synced_vault(); },
               dto::write_sync_reload_result);
}

}  // namespace quillora::commands
