#pragma once
// The vault-settings commands and the sharing session.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void get_vault_settings(CommandRoad& call);
void set_allow_credential_sharing(CommandRoad& call);
void set_clipboard_ttl(CommandRoad& call);
void set_windows_hello_enabled(CommandRoad& call);
void begin_share_session(CommandRoad& call);

}  // namespace quillora::commands
