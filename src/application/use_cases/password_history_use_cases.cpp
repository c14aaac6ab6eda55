// A web credential's replaced passwords: list them, reveal or copy one, restore one as the current
// password.

#include <cstddef>
#include <iterator>

#include "application/use_cases/credential_overview.hpp"
#include "application/use_cases/vault_service.hpp"

namespace quillora {

struct VaultService::HistoryRestoreUndo {
  std::size_t credential_index;
  std::size_t entry_index;  // where the restored entry stood in the history
  Uuid entry_id;
  UtcInstant entry_changed_at;
  UtcInstant credential_updated_at;
  UtcInstant vault_updated_at;
  // The oldest entry, when the history held more than the limit and the restore pushed it out.
  std::optional<PasswordHistoryEntry> dropped_oldest;
  UtcInstant changed_at;  // the restore's one clock reading
};

namespace {

struct ParsedIds {
  Uuid credential_id;
  std::optional<Uuid> history_id;
};

// The two identifier texts, credential first, before any lock: a malformed one answers at once.
Result<ParsedIds> parse_ids(std::string_view credential_id, std::optional<std::string_view> history_id) {
  const auto credential = Uuid::parse(credential_id);
  if (!credential) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  if (!history_id) return ParsedIds{*credential, std::nullopt};
  const auto history = Uuid::parse(*history_id);
  if (!history) return std::unexpected(AppError(AppErrorKind::PasswordHistoryNotFound));
  return ParsedIds{*credential, *history};
}

// The position of the web credential with the id. CredentialNotFound, CredentialTypeMismatch.
Result<std::size_t> find_web_credential(const Vault& vault, const Uuid& id) {
  for (std::size_t i = 0; i < vault.credentials.size(); ++i) {
    if (vault.credentials[i].id != id) continue;
    if (vault.credentials[i].kind() != CredentialKind::Web) {
      return std::unexpected(AppError(AppErrorKind::CredentialTypeMismatch));
    }
    return i;
  }
  return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
}

// The position of the entry with the id in this credential's own history. PasswordHistoryNotFound.
Result<std::size_t> find_entry(const WebCredentialData& web, const Uuid& id) {
  for (std::size_t i = 0; i < web.password_history.size(); ++i) {
    if (web.password_history[i].id == id) return i;
  }
  return std::unexpected(AppError(AppErrorKind::PasswordHistoryNotFound));
}

WebCredentialData& web_of(Credential& credential) { return std::get<WebCredentialData>(credential.data); }

}  // namespace

Result<std::vector<PasswordHistoryItem>> VaultService::list_password_history(std::string_view credential_id) {
  const auto ids = parse_ids(credential_id, std::nullopt);
  if (!ids) return std::unexpected(ids.error());
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  const auto index = find_web_credential(vault, ids->credential_id);
  if (!index) return std::unexpected(index.error());

  const auto& history = web_of(vault.credentials[*index]).password_history;
  std::vector<PasswordHistoryItem> items;
  items.reserve(history.size());
  for (auto it = history.rbegin(); it != history.rend(); ++it) items.push_back({it->id, it->changed_at});
  return items;
}

Result<SecretString> VaultService::reveal_password_history(std::string_view credential_id,
                                                           std::string_view history_id) {
  const auto ids = parse_ids(credential_id, history_id);
  if (!ids) return std::unexpected(ids.error());
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  const auto index = find_web_credential(vault, ids->credential_id);
  if (!index) return std::unexpected(index.error());
  const WebCredentialData& web = web_of(vault.credentials[*index]);
  const auto entry = find_entry(web, *ids->history_id);
  if (!entry) return std::unexpected(entry.error());
  return web.password_history[*entry].password;
}

Result<void> VaultService::copy_password_history(std::string_view credential_id, std::string_view history_id) {
  const auto ids = parse_ids(credential_id, history_id);
  if (!ids) return std::unexpected(ids.error());
  auto copy = [&]() -> Result<ClipboardCopy> {
    auto lock = lock_open_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    Vault& vault = lock->session().vault;
    const auto index = find_web_credential(vault, ids->credential_id);
    if (!index) return std::unexpected(index.error());
    const WebCredentialData& web = web_of(vault.credentials[*index]);
    const auto entry = find_entry(web, *ids->history_id);
    if (!entry) return std::unexpected(entry.error());
    return ClipboardCopy{web.password_history[*entry].password, effective_clipboard_ttl(vault)};
  };  // the session lock is released when it returns, before the clipboard is touched
  return send_to_clipboard(copy);
}

Result<CredentialOverview> VaultService::restore_password_history(std::string_view credential_id,
                                                                  std::string_view history_id) {
  const auto ids = parse_ids(credential_id, history_id);
  if (!ids) return std::unexpected(ids.error());
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  VaultSession& session = lock->session();
  Vault& vault = session.vault;
  const auto index = find_web_credential(vault, ids->credential_id);
  if (!index) return std::unexpected(index.error());
  Credential& credential = vault.credentials[*index];
  WebCredentialData& web = web_of(credential);
  const auto entry_index = find_entry(web, *ids->history_id);
  if (!entry_index) return std::unexpected(entry_index.error());

  // The clock and the random source may throw (a fatal job error): read both before the first change,
  // so a dying job never leaves a half-made restore behind.
  const UtcInstant now = now_utc();
  PasswordHistoryEntry replaced = PasswordHistoryEntry::create(*ports_.random, SecretString(), now);

  auto& history = web.password_history;
  const auto chosen_at = history.begin() + static_cast<std::ptrdiff_t>(*entry_index);
  PasswordHistoryEntry chosen = std::move(*chosen_at);
  history.erase(chosen_at);
  replaced.password = std::move(web.password);
  web.password = std::move(chosen.password);
  history.push_back(std::move(replaced));
  std::optional<PasswordHistoryEntry> dropped;
  if (history.size() > PASSWORD_HISTORY_LIMIT) {
    dropped = std::move(history.front());
    history.erase(history.begin());
  }

  auto persisted = persist_history_restore(
      session, HistoryRestoreUndo{*index, *entry_index, chosen.id, chosen.changed_at, credential.updated_at,
                                  vault.updated_at, std::move(dropped), now});
  if (!persisted) return std::unexpected(std::move(persisted.error()));
  return summarize_credential(credential, *ports_.utc_clock);
}

Result<void> VaultService::persist_history_restore(VaultSession& session, HistoryRestoreUndo undo) {
  Credential& credential = session.vault.credentials[undo.credential_index];
  WebCredentialData& web = web_of(credential);
  credential.updated_at = undo.changed_at;
  session.vault.updated_at = undo.changed_at;
  auto persisted = persist_session(session);
  if (persisted) return {};

  auto& history = web.password_history;
  SecretString restored = std::move(web.password);
  web.password = std::move(history.back().password);
  history.pop_back();
  if (undo.dropped_oldest) history.insert(history.begin(), std::move(*undo.dropped_oldest));
  history.insert(history.begin() + static_cast<std::ptrdiff_t>(undo.entry_index),
                 PasswordHistoryEntry{undo.entry_id, std::move(restored), undo.entry_changed_at});
  credential.updated_at = undo.credential_updated_at;
  session.vault.updated_at = undo.vault_updated_at;
  return persisted;
}

}  // namespace quillora
