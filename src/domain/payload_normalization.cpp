/*
 * Raises a vault just read to the current payload version and cuts over-long password histories in
 * place, reporting whether either step altered it.
 */
#include "domain/payload_normalization.hpp"

#include <variant>

namespace quillora {

bool normalize_vault_payload(Vault& vault) {
  bool migrated = vault.payload_version != CURRENT_PAYLOAD_VERSION;
  vault.payload_version = CURRENT_PAYLOAD_VERSION;
  for (Credential& credential : vault.credentials) {
    auto* web = std::get_if<WebCredentialData>(&credential.data);
    if (web == nullptr || web->password_history.size() <= PASSWORD_HISTORY_LIMIT) continue;
    auto& history = web->password_history;
    // The size check above keeps this unsigned subtraction from wrapping; three entries over the
    // limit give 3.
    const auto excess = static_cast<std::ptrdiff_t>(history.size() - PASSWORD_HISTORY_LIMIT);
    history.erase(history.begin(), history.begin() + excess);
    migrated = true;
  }
  return migrated;
}

}  // namespace quillora
