#pragma once
// The folder commands.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void list_folders(CommandRoad& call);
void create_folder(CommandRoad& call);
void rename_folder(CommandRoad& call);
void delete_folder(CommandRoad& call);

}  // namespace quillora::commands
