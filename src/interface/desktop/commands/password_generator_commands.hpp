#pragma once
// The password generator commands.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void generate_password(CommandRoad& call);
void copy_generated_password(CommandRoad& call);

}  // namespace quillora::commands
