#pragma once
// The OneDrive commands: probing, switching, taking over a vault and reloading it after an
// outside change.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void probe_onedrive_sync(CommandRoad& call);
void set_onedrive_sync(CommandRoad& call);
void recover_onedrive_vault(CommandRoad& call);
void reload_synced_vault(CommandRoad& call);

}  // namespace quillora::commands
