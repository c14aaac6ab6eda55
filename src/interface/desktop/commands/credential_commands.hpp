#pragma once
// The credential commands: the list, marking, cloning and deleting credentials, and the share text.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void list_credentials(CommandRoad& call);
void set_credential_favorite(CommandRoad& call);
void clone_credential(CommandRoad& call);
void delete_credential(CommandRoad& call);
void copy_credential_share_text(CommandRoad& call);

}  // namespace quillora::commands
