#pragma once
// The app-preference commands (language and theme), which never touch the vault.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void get_app_settings(CommandRoad& call);
void set_app_language(CommandRoad& call);
void set_app_theme(CommandRoad& call);

}  // namespace quillora::commands
