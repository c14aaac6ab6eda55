#pragma once
// The user profile commands.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void get_user_profile(CommandRoad& call);
void update_user_profile(CommandRoad& call);

}  // namespace quillora::commands
