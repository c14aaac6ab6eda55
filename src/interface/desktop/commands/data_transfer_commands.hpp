#pragma once
// The export and import commands of the portable `.qz` file. Export and import each wait on a file
// dialog inside their job, holding only its pool thread while the user chooses.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void export_credentials(CommandRoad& call);
void prepare_import(CommandRoad& call);
void cancel_import(CommandRoad& call);
void commit_import(CommandRoad& call);

}  // namespace quillora::commands
