// The copies of the vault and their order: the folder's survey, what an unlock opens, whether a
// session's folder has moved past it, what a lock leaves on disk and which backups pruning keeps.

#include <algorithm>
#include <tuple>

#include "application/use_cases/vault_service.hpp"

namespace quillora {

VaultService::KeyRing::KeyRing(const VaultKeyMaterial& held) { tried_.emplace_back(key_id_of(held), held); }

const VaultKeyMaterial* VaultService::KeyRing::key_for(const VaultKeyId& id, const SealedFile& file, bool may_derive) {
  for (auto& [tried, key] : tried_) {
    if (tried == id) return key ? &*key : nullptr;
  }
  if (cipher_ == nullptr || !may_derive) return nullptr;
  auto derived = cipher_->derive_key(file, password_);
  if (!derived && !failure_) failure_ = derived.error();
  auto& [tried, key] =
      tried_.emplace_back(id, derived ? std::optional<VaultKeyMaterial>(std::move(*derived)) : std::nullopt);
  return key ? &*key : nullptr;
}

AppError VaultService::KeyRing::refusal() const {
  if (failure_) return *failure_;
  return AppError(cipher_ != nullptr ? AppErrorKind::InvalidMasterPassword : AppErrorKind::SyncReauthenticationRequired);
}

void VaultService::FolderSurvey::place_keys(std::span<const KeySalt> reader_named) {
  add_replaced_keys(named, reader_named);
  for (CopyFacts& copy : copies) {
    if (copy.reading == CopyFacts::Reading::Readable) copy.rank.key_replaced = names_key(named, copy.key.salt);
  }
}

bool VaultService::FolderSurvey::newer_key(const Uuid& vault, const KeySalt* held) const {
  const auto salt_read = [&](const KeySalt& salt) {
    return (held != nullptr && *held == salt) || std::ranges::any_of(copies, [&](const CopyFacts& copy) {
             return copy.reading == CopyFacts::Reading::Readable && copy.key.salt == salt;
           });
  };
  return std::ranges::any_of(copies, [&](const CopyFacts& copy) {
    return copy.reading == CopyFacts::Reading::Unreadable && copy.vault_id == vault && !names_key(named, copy.key.salt) &&
           !salt_read(copy.key.salt);
  });
}

std::uint64_t VaultService::FolderSurvey::top_generation(const Uuid& vault) const {
  std::uint64_t top = 0;
  for (const CopyFacts& copy : copies) {
    if (copy.reading == CopyFacts::Reading::Readable && copy.vault_id == vault) top = std::max(top, copy.rank.generation);
  }
  return top;
}

VaultService::CopyFacts VaultService::read_copy(const LoadedVaultFile& file, const RestoredCopy& place, KeyRing& keys,
                                                bool may_derive, std::vector<KeySalt>& named,
                                                std::optional<VaultOpenedWithKey>* opened) {
  CopyFacts facts;
  facts.place = place;
  facts.sealed = file.version;
  auto header = ports_.cipher->read_header(file.bytes);
  if (!header) {
    facts.not_a_vault = std::move(header.error());
    return facts;
  }
  facts.vault_id = header->vault_id;
  facts.key = std::move(header->key);
  facts.reading = CopyFacts::Reading::Unreadable;
  const VaultKeyMaterial* key = keys.key_for(facts.key, file.bytes, may_derive);
  if (key == nullptr) return facts;
  auto vault = ports_.cipher->open_with_key(file.bytes, *key);
  if (!vault) {
    const AppErrorKind kind = vault.error().kind();
    // Refused by its verifier, a copy under a typed password's key is another password's; under a
    // key held it is damaged, as is one whose payload is not the vault its header names.
    if (kind == AppErrorKind::SyncReauthenticationRequired && keys.typed()) return facts;
    facts.reading = CopyFacts::Reading::NotAVault;
    const bool damaged = kind == AppErrorKind::SyncReauthenticationRequired || kind == AppErrorKind::SyncVaultMismatch;
    facts.not_a_vault = damaged ? AppError(AppErrorKind::VaultCorrupted) : std::move(vault.error());
    return facts;
  }
  facts.reading = CopyFacts::Reading::Readable;
  facts.rank = {false, vault->vault.generation, content_digest(vault->vault, *ports_.hasher)};
  add_replaced_keys(named, vault->vault.replaced_keys);
  if (opened != nullptr) *opened = std::move(*vault);
  return facts;
}

VaultService::FolderSurvey VaultService::survey_copies(KeyRing& keys, bool may_derive, const KeepOpened& keep) {
  FolderSurvey survey;
  const auto place = [&](const LoadedVaultFile& file, const RestoredCopy& where, std::string backup_name) {
    std::optional<VaultOpenedWithKey> opened;
    CopyFacts facts = read_copy(file, where, keys, may_derive, survey.named, keep ? &opened : nullptr);
    facts.backup_name = std::move(backup_name);
    survey.copies.push_back(std::move(facts));
    if (opened) keep(survey.copies.back(), *opened);
  };
  auto backups = ports_.backups->list_backups();
  if (!backups) survey.incomplete = true;
  if (backups) {
    // In the listing's order, which says nothing: the order of copies is read from what they hold.
    for (BackupEntry& backup : *backups) {
      auto read = ports_.backups->read_backup(backup.name);
      if (read) {
        place(*read, {VaultCopyKind::Backup, backup.saved_at}, std::move(backup.name));
      } else if (read.error().kind() != AppErrorKind::BackupFailure) {
        // Too large to be any vault's: a backup by its name still, the first to be pruned.
        CopyFacts facts;
        facts.place = {VaultCopyKind::Backup, backup.saved_at};
        facts.backup_name = std::move(backup.name);
        facts.not_a_vault = std::move(read.error());
        survey.copies.push_back(std::move(facts));
      }
    }
  }
  auto previous = ports_.repository->load_previous_version();
  if (!previous) survey.incomplete = true;
  if (previous && *previous) place((*previous)->file, {VaultCopyKind::PreviousVersion, (*previous)->saved_at}, {});
  return survey;
}

VaultFileStanding VaultService::take_in(Vault& vault, const FolderSurvey& survey, const VaultFileVersion& version,
                                        std::uint64_t outside_seen) const {
  VaultFileStanding standing;
  standing.version = version;
  standing.outside_seen = outside_seen;
  standing.top_generation = std::max(vault.generation, survey.top_generation(vault.id));
  standing.held = {false, vault.generation, content_digest(vault, *ports_.hasher)};
  const bool outranked = std::ranges::any_of(survey.copies, [&](const CopyFacts& copy) {
    return copy.reading == CopyFacts::Reading::Readable && copy.vault_id == vault.id && ranks_above(copy.rank, standing.held);
  });
  if (outranked) {
    vault.generation = generation_above(vault.generation, standing.top_generation);
    standing.top_generation = vault.generation;
    standing.held = {false, vault.generation, content_digest(vault, *ports_.hasher)};
  }
  return standing;
}

FolderAhead VaultService::weigh_folder(VaultSession& session, const FolderSurvey& survey, const LoadedVaultFile* at_name,
                                       bool file_present) {
  FolderAhead& ahead = session.file.ahead;
  if (ahead == FolderAhead::Rekeyed) return ahead;
  FolderSurvey weighed = survey;
  weighed.place_keys(session.vault.replaced_keys);
  const Uuid& vault = session.vault.id;
  // Other content at the vault file's name is the vault as it stands there, not a copy beside it:
  // only a newer key of its says more than the save it refused.
  bool newer_key = weighed.newer_key(vault, &session.key.salt);
  if (at_name != nullptr && !newer_key) {
    KeyRing keys(session.key);
    FolderSurvey file;
    file.named = weighed.named;
    file.copies.push_back(read_copy(*at_name, {}, keys, false, file.named));
    newer_key = file.newer_key(vault, &session.key.salt);
  }
  // A write by others that the program saw, or that refused a save, stands for content it could not
  // weigh. Where a file is at the name, that file speaks for itself and the copies for themselves;
  // where none is, the write may have gone with the newest content there was.
  const bool newer_beside = std::ranges::any_of(weighed.copies, [&](const CopyFacts& copy) {
    return copy.reading == CopyFacts::Reading::Readable && copy.vault_id == vault &&
           ranks_above(copy.rank, session.file.held);
  });
  const bool unweighed = !file_present && (ahead == FolderAhead::Changed || outside_write_since(session) ||
                                           weighed.incomplete);
  session.file.top_generation = std::max(session.file.top_generation, weighed.top_generation(vault));
  if (newer_key) return ahead = FolderAhead::Rekeyed;
  if (newer_beside) ahead = std::max(ahead, FolderAhead::Changed);
  if (newer_beside || unweighed) return FolderAhead::Changed;
  return ahead == FolderAhead::Unreadable ? ahead : FolderAhead::Current;
}

FolderAhead VaultService::folder_ahead(VaultSession& session) {
  KeyRing keys(session.key);
  return weigh_folder(session, survey_copies(keys, false), nullptr, false);
}

LockResult VaultService::write_lock_copies(VaultSession& session) {
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return {};
  KeyRing keys(session.key);
  FolderSurvey survey = survey_copies(keys, false);
  // What stands at the vault file's name: the session's own content, other content, something else,
  // or nothing.
  auto file = ports_.repository->load();
  const bool missing = !file && file.error().kind() == AppErrorKind::VaultNotFound;
  const bool own = file && file->version == session.file.version;
  const FolderAhead ahead = weigh_folder(session, survey, file && !own ? &*file : nullptr, !missing);
  if (missing && ahead == FolderAhead::Current) {
    // Deleted since the last save, the vault file would leave the next unlock an older copy: the
    // session is what that save wrote, so it is written anew while nothing has the name, unless a
    // write by others reaches the name meanwhile. A file that appeared is kept; the lock goes on.
    (void)ports_.repository->write_if_missing(*sealed, [&] { return !outside_write_since(session); });
  }
  // A backup from a session that a copy beside the file is newer than would hold what the order
  // already puts below it, and one under a retired key would open with the retired password: none
  // is written. A file at the name that cannot be read leaves the backup as the person's record.
  const bool rekeyed = ahead == FolderAhead::Rekeyed;
  if (ahead == FolderAhead::Changed || rekeyed) return LockResult{false, rekeyed};
  // The backup is a courtesy of locking: its failure only shows as backupCreated false.
  auto name = ports_.backups->write_backup(*sealed, now_utc());
  if (!name) return LockResult{false, false};
  // What the lock sealed is what the session holds: the order needs no read of it.
  CopyFacts written;
  written.backup_name = std::move(*name);
  ports_.hasher->digest(*sealed, written.sealed.digest);
  written.reading = CopyFacts::Reading::Readable;
  written.vault_id = session.vault.id;
  written.key = key_id_of(session.key);
  written.rank = session.file.held;
  survey.copies.push_back(std::move(written));
  return LockResult{prune_backups(std::move(survey), session.vault.id, session.vault.replaced_keys).has_value(), false};
}

Result<void> VaultService::prune_backups(FolderSurvey survey, const Uuid& vault, std::span<const KeySalt> content_named) {
  survey.place_keys(content_named);
  std::vector<const CopyFacts*> backups;
  for (const CopyFacts& copy : survey.copies) {
    if (!copy.backup_name.empty()) backups.push_back(&copy);
  }
  if (backups.size() <= kVaultBackupsKept) return {};
  // First the copies of this vault under a key nobody names as replaced (a newer master password's,
  // which no machine under a retired one may push out), then those this reader opens in their order,
  // then a retired key's, the later it was replaced the earlier, then what is no copy of this vault.
  // Copies that nobody here can order otherwise go by their bytes' digest: every machine computes it
  // alike.
  const auto place = [&](const CopyFacts* copy) {
    int group = 0;
    std::ptrdiff_t replaced_at = -1;
    if (copy->of(vault)) {
      if (copy->reading == CopyFacts::Reading::Readable) {
        group = 2;
      } else if (!names_key(survey.named, copy->key.salt)) {
        group = 3;
      } else {
        group = 1;
        const auto at = std::ranges::find(content_named, copy->key.salt);
        if (at != content_named.end()) replaced_at = at - content_named.begin();
      }
    }
    const CopyRank rank = group == 2 ? copy->rank : CopyRank{};
    return std::tuple(group, !rank.key_replaced, rank.generation, rank.content, replaced_at, copy->sealed.digest);
  };
  std::ranges::sort(backups, [&](const CopyFacts* a, const CopyFacts* b) { return place(a) > place(b); });
  for (std::size_t i = kVaultBackupsKept; i < backups.size(); ++i) {
    if (auto removed = ports_.backups->remove_backup(backups[i]->backup_name); !removed) return removed;
  }
  return {};
}

Result<VaultService::OpenedFromFolder> VaultService::open_vault_folder(KeyRing& keys) {
  const std::uint64_t outside_seen = ports_.repository->outside_contents_seen();
  auto file = ports_.repository->load();
  if (!file && file.error().kind() != AppErrorKind::VaultNotFound) return std::unexpected(std::move(file.error()));
  std::optional<SealedVaultHeader> at_name;
  if (file) {
    auto header = ports_.cipher->read_header(file->bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    at_name = std::move(*header);
    const VaultKeyMaterial* key = keys.key_for(at_name->key, file->bytes, true);
    auto opened = key != nullptr ? ports_.cipher->open_with_key(file->bytes, *key)
                                 : Result<VaultOpenedWithKey>(std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired)));
    if (!opened && opened.error().kind() != AppErrorKind::SyncReauthenticationRequired) {
      // The file at the name is the vault: one that the right key cannot open is damaged.
      const bool foreign = opened.error().kind() == AppErrorKind::SyncVaultMismatch;
      return std::unexpected(foreign ? AppError(AppErrorKind::VaultCorrupted) : std::move(opened.error()));
    }
    if (opened) {
      Vault& vault = opened->vault;
      // Only the keys at hand: the file decides, and what else derives is spared.
      FolderSurvey survey = survey_copies(keys, false);
      survey.place_keys(vault.replaced_keys);
      if (survey.newer_key(vault.id, &key->salt)) {
        // Content from before keys were named says nothing of them: the other keys beside it are
        // taken as those its master password replaced, as the program held them then, and named
        // from now on. Content that names keys and not these is under a retired password.
        const bool unnamed_before = vault.generation == 0 && survey.top_generation(vault.id) == 0;
        if (!unnamed_before) return std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired));
        for (const CopyFacts& copy : survey.copies) {
          if (copy.reading == CopyFacts::Reading::Unreadable && copy.vault_id == vault.id) {
            add_replaced_keys(vault.replaced_keys, std::span(&copy.key.salt, 1));
          }
        }
      }
      VaultFileStanding standing = take_in(vault, survey, file->version, outside_seen);
      return OpenedFromFolder{OpenedVault{std::move(vault), *key, opened->migrated}, std::move(standing), std::nullopt};
    }
  }

  // The keys at hand do not open the vault file, or nothing has its name: the newest copy beside it
  // that they open. Of each key, only the copy its order puts first is kept in memory.
  struct Kept {
    CopyFacts facts;
    VaultOpenedWithKey opened;
  };
  std::vector<Kept> kept;
  FolderSurvey survey = survey_copies(keys, true, [&](const CopyFacts& facts, VaultOpenedWithKey& opened) {
    if (at_name && facts.vault_id != at_name->vault_id) return;
    const auto same_key = std::ranges::find_if(
        kept, [&](const Kept& other) { return other.facts.key == facts.key && other.facts.vault_id == facts.vault_id; });
    if (same_key == kept.end()) {
      kept.push_back({facts, std::move(opened)});
    } else if (ranks_above(facts.rank, same_key->facts.rank)) {
      *same_key = Kept{facts, std::move(opened)};
    }
  });
  Kept* chosen = nullptr;
  for (Kept& candidate : kept) {
    candidate.facts.rank.key_replaced = names_key(survey.named, candidate.facts.key.salt);
    if (chosen == nullptr || ranks_above(candidate.facts.rank, chosen->facts.rank)) chosen = &candidate;
  }
  if (chosen == nullptr) {
    const bool a_vault = at_name || std::ranges::any_of(survey.copies, [](const CopyFacts& copy) {
                           return copy.reading != CopyFacts::Reading::NotAVault;
                         });
    if (a_vault) return std::unexpected(keys.refusal());
    // Every copy was passed over: why the last one was.
    if (survey.copies.empty()) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
    return std::unexpected(survey.copies.back().not_a_vault);
  }
  // A vault file under the key of the copies that open is one whose own verifier refused it: damaged.
  if (at_name && at_name->key.salt == chosen->facts.key.salt) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
  // A vault file, or any copy of the vault, under a key that no copy these keys open names as
  // replaced is under a newer master password than theirs: they are retired, and nothing opens.
  const Uuid vault = chosen->facts.vault_id;
  if ((at_name && !names_key(survey.named, at_name->key.salt)) || survey.newer_key(vault)) {
    return std::unexpected(AppError(AppErrorKind::SyncReauthenticationRequired));
  }
  const VaultKeyMaterial* key = keys.key_for(chosen->facts.key, {}, false);
  const std::uint64_t generation = chosen->facts.rank.generation;
  VaultFileStanding standing;
  standing.version = file ? file->version : chosen->facts.sealed;
  standing.outside_seen = outside_seen;
  standing.held = {false, generation, chosen->facts.rank.content};
  standing.top_generation = std::max(generation, survey.top_generation(vault));
  return OpenedFromFolder{OpenedVault{std::move(chosen->opened.vault), *key, chosen->opened.migrated},
                          std::move(standing), chosen->facts.place};
}

}  // namespace quillora
