#pragma once
// Finding a credential of the vault by its identifier: the first in stored order with that id.

#include <algorithm>

#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "domain/vault.hpp"

namespace quillora {

// Null when no credential has the id. The pointer lives as long as the list is not changed.
inline Credential* find_credential(Vault& vault, const Uuid& id) noexcept {
  auto it = std::find_if(vault.credentials.begin(), vault.credentials.end(),
                         [&](const Credential& credential) { return credential.id == id; });
  return it == vault.credentials.end() ? nullptr : &*it;
}

inline const Credential* find_credential(const Vault& vault, const Uuid& id) noexcept {
  return find_credential(const_cast<Vault&>(vault), id);
}

}  // namespace quillora
