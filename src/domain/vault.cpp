/*
 * Makes new folders and vaults under fresh random ids; a clock reading before 1970 throws, and
 * nothing is returned.
 */
#include "domain/vault.hpp"

namespace quillora {

VaultFolder VaultFolder::create(RandomSource& random, const UtcClock& clock, SecretString name) {
  VaultFolder folder;
  folder.id = Uuid::new_v4(random);
  folder.name = std::move(name);
  folder.created_at = UtcInstant::now(clock);
  // Copied, since a second clock reading could differ and make an untouched folder look edited.
  folder.updated_at = folder.created_at;
  return folder;
}

Vault Vault::create(RandomSource& random, const UtcClock& clock) {
  Vault vault;
  vault.id = Uuid::new_v4(random);
  vault.created_at = UtcInstant::now(clock);
  vault.updated_at = vault.created_at;
  return vault;
}

}  // namespace quillora
