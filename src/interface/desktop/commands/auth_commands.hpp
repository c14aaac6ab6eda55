#pragma once
// The session commands: the vault's state, creating, unlocking (by password or quick unlock),
// locking and changing the master password.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void get_vault_status(CommandRoad& call);
void create_vault(CommandRoad& call);
void unlock_vault(CommandRoad& call);
void get_windows_hello_status(CommandRoad& call);
void unlock_vault_with_windows_hello(CommandRoad& call);
void lock_vault(CommandRoad& call);
void change_master_password(CommandRoad& call);

}  // namespace quillora::commands
