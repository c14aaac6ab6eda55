#include "interface/desktop/commands/settings_commands.hpp"

#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

void get_vault_settings(CommandRoad& call) {
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service] { return service->get_vault_settings(); },
               dto::write_vault_settings_view);
}

void set_allow_credential_sharing(CommandRoad& call) {
  auto request = call.take_request<dto::SetCredentialSharingRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, allow = request->allow] {
    return service->set_allow_credential_sharing(allow);
  }, dto::write_vault_settings_view);
}

void set_clipboard_ttl(CommandRoad& call) {
  auto request = call.take_request<dto::SetClipboardTtlRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, seconds = request->ttl_seconds] {
    return service->set_clipboard_ttl(seconds);
  }, dto::write_vault_settings_view);
}

// Two use cases in one job: the switch, then the settings as they stand afterwards. Each takes the
// session lock by itself; the job holds none between them.
void set_windows_hello_enabled(CommandRoad& call) {
  auto request = call.take_request<dto::SetWindowsHelloRequest>();
  if (!request) return;
  if (request->enabled) {
    call.awaits_consent();  // turning on asks for it
  } else {
    // Turning off needs no session, and a lock must not keep quick unlock on against the person's
    // word; the settings read after it then answer VaultLocked.
    call.unaffected_by_lock();
  }
  call.run_job([service = call.state().vault_service, enabled = request->enabled]() -> Result<VaultSettingsView> {
    if (auto switched = service->set_windows_hello_enabled(enabled); !switched) {
      return std::unexpected(std::move(switched.error()));
    }
    return service->get_vault_settings();
  }, dto::write_vault_settings_view);
}

void begin_share_session(CommandRoad& call) {
  auto request = call.take_request<dto::BeginShareSessionRequest>();
  if (!request) return;
  call.derives_key();
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->begin_share_session(request.master_password.view());
  }, dto::write_share_session_grant);
}

}  // namespace quillora::commands
