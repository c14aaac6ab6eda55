#pragma once
// The credential commands: the list, creating, changing, marking, cloning and deleting credentials,
// revealing and copying their secrets, the quick-access list and the password history.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void list_credentials(CommandRoad& call);
void create_credential(CommandRoad& call);
void update_credential(CommandRoad& call);
void set_credential_favorite(CommandRoad& call);
void clone_credential(CommandRoad& call);
void delete_credential(CommandRoad& call);
void copy_credential_share_text(CommandRoad& call);
void reveal_password(CommandRoad& call);
void copy_credential_username(CommandRoad& call);
void copy_credential_password(CommandRoad& call);
void reveal_secure_note(CommandRoad& call);
void copy_secure_note(CommandRoad& call);
void copy_bank_card_number(CommandRoad& call);
void copy_bank_cardholder(CommandRoad& call);
void copy_bank_expiration(CommandRoad& call);
void reveal_bank_secret(CommandRoad& call);
void copy_bank_secret(CommandRoad& call);
void list_spotlight_items(CommandRoad& call);
void copy_spotlight_secret(CommandRoad& call);
void list_password_history(CommandRoad& call);
void reveal_password_history(CommandRoad& call);
void copy_password_history(CommandRoad& call);
void restore_password_history(CommandRoad& call);

}  // namespace quillora::commands
