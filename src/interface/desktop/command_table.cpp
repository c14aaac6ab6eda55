/*
 * Binds each command name to the function that runs it, the thread it runs on and what a lock does
 * to a call made before it. The dispatcher reads the table in two ways: find_command looks up one
 * entry for a call, and command_table exposes the whole list, from which the dispatcher copies the
 * names in this order. An entry that gives only a name and a function is a Task refused after a
 * lock, so a command that can run without a session has to say ByRequest here. The table is
 * constant, so lookups need no lock and entry pointers stay valid for the life of the program.
 */
#include "interface/desktop/command_table.hpp"

#include <array>

#include "interface/desktop/commands/app_settings_commands.hpp"
#include "interface/desktop/commands/auth_commands.hpp"
#include "interface/desktop/commands/credential_commands.hpp"
#include "interface/desktop/commands/data_transfer_commands.hpp"
#include "interface/desktop/commands/folder_commands.hpp"
#include "interface/desktop/commands/password_generator_commands.hpp"
#include "interface/desktop/commands/profile_commands.hpp"
#include "interface/desktop/commands/security_audit_commands.hpp"
#include "interface/desktop/commands/settings_commands.hpp"
#include "interface/desktop/commands/sync_commands.hpp"
#include "interface/desktop/commands/window_commands.hpp"

namespace quillora {

namespace {

using namespace commands;

// AfterLock::ByRequest marks the commands that run after a lock (they need no session), or are refused
// with another answer (a consent the lock cancelled), or either, as their request says.
constexpr std::array kTable = {
    // auth_commands
    CommandEntry{"get_vault_status", get_vault_status, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"create_vault", create_vault},
    CommandEntry{"unlock_vault", unlock_vault},
    CommandEntry{"get_windows_hello_status", get_windows_hello_status, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"unlock_vault_with_windows_hello", unlock_vault_with_windows_hello, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"lock_vault", lock_vault, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"change_master_password", change_master_password},
    // settings_commands
    CommandEntry{"get_vault_settings", get_vault_settings},
    CommandEntry{"set_allow_credential_sharing", set_allow_credential_sharing},
    CommandEntry{"set_clipboard_ttl", set_clipboard_ttl},
    CommandEntry{"set_windows_hello_enabled", set_windows_hello_enabled, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"begin_share_session", begin_share_session},
    // sync_commands
    CommandEntry{"probe_onedrive_sync", probe_onedrive_sync, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"set_onedrive_sync", set_onedrive_sync},
    CommandEntry{"recover_onedrive_vault", recover_onedrive_vault},
    CommandEntry{"reload_synced_vault", reload_synced_vault},
    // app_settings_commands
    CommandEntry{"get_app_settings", get_app_settings, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"set_app_language", set_app_language, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"set_app_theme", set_app_theme, CommandThread::Task, AfterLock::ByRequest},
    // credential_commands
    CommandEntry{"list_credentials", list_credentials},
    CommandEntry{"reveal_password", reveal_password},
    CommandEntry{"copy_credential_username", copy_credential_username},
    CommandEntry{"copy_credential_password", copy_credential_password},
    CommandEntry{"copy_credential_share_text", copy_credential_share_text},
    CommandEntry{"reveal_secure_note", reveal_secure_note},
    CommandEntry{"copy_secure_note", copy_secure_note},
    CommandEntry{"copy_bank_card_number", copy_bank_card_number},
    CommandEntry{"copy_bank_cardholder", copy_bank_cardholder},
    CommandEntry{"copy_bank_expiration", copy_bank_expiration},
    CommandEntry{"reveal_bank_secret", reveal_bank_secret, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"copy_bank_secret", copy_bank_secret, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"list_spotlight_items", list_spotlight_items},
    CommandEntry{"copy_spotlight_secret", copy_spotlight_secret},
    CommandEntry{"create_credential", create_credential},
    CommandEntry{"update_credential", update_credential},
    CommandEntry{"set_credential_favorite", set_credential_favorite},
    CommandEntry{"clone_credential", clone_credential},
    CommandEntry{"delete_credential", delete_credential},
    CommandEntry{"list_password_history", list_password_history},
    CommandEntry{"reveal_password_history", reveal_password_history},
    CommandEntry{"copy_password_history", copy_password_history},
    CommandEntry{"restore_password_history", restore_password_history},
    // security_audit_commands
    CommandEntry{"run_security_audit", run_security_audit},
    // data_transfer_commands
    CommandEntry{"export_credentials", export_credentials},
    CommandEntry{"prepare_import", prepare_import},
    CommandEntry{"cancel_import", cancel_import},
    CommandEntry{"commit_import", commit_import},
    // password_generator_commands
    CommandEntry{"generate_password", generate_password, CommandThread::Task, AfterLock::ByRequest},
    CommandEntry{"copy_generated_password", copy_generated_password},
    // folder_commands
    CommandEntry{"list_folders", list_folders},
    CommandEntry{"create_folder", create_folder},
    CommandEntry{"rename_folder", rename_folder},
    CommandEntry{"delete_folder", delete_folder},
    // profile_commands
    CommandEntry{"get_user_profile", get_user_profile},
    CommandEntry{"update_user_profile", update_user_profile},
    // run by the dispatcher itself
    CommandEntry{"hide_spotlight_window", hide_spotlight_window, CommandThread::Main},
    CommandEntry{"set_window_content_protection", set_window_content_protection, CommandThread::Main},
};
// Must agree with kCommandCount in the dispatcher, which copies that many names by index. Adding a
// command means changing both numbers: with 58 here and 57 there, the last command would still be
// found and run, but its name would be missing from command_names(). Only the count is checked,
// not that the names differ.
static_assert(kTable.size() == 57);

}  // namespace

// The span views the table itself and copies nothing. Its entries and the string literals behind
// their names have static storage, so callers may keep either without owning them.
std::span<const CommandEntry> command_table() noexcept { return kTable; }

// Null is an ordinary result, not an error: handle turns it into false, which leaves the unknown
// name to the shell, and refuses_unread also returns false for it. A found pointer may be kept
// past the call, as handle does when it captures the entry in a task posted to the main thread.
const CommandEntry* find_command(std::string_view name) noexcept {
  // Iterates by reference because the address of the entry is returned; a copy made by the loop
  // would be gone once the function ended. The scan goes from the top, so if two entries shared a
  // name the second would never be reached.
  for (const CommandEntry& entry : kTable) {
    // Length and every character must match: "lock_vault" finds its entry, while "Lock_vault" and
    // "lock_vault_now" run through all 57 entries and find none.
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace quillora
