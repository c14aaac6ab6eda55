#include "application/use_cases/vault_copies.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <tuple>

#include "support/side_by_side.hpp"

namespace quillora {
namespace {

// How many copies are read at once at the most: the backups kept and the `.bak` fit in two rounds.
constexpr std::size_t kReadersAtOnce = 4;
// How many copies' contents are remembered: the backups and `.bak` of a few folders and keys.
constexpr std::size_t kKnownContents = 64;

bool same_rank_of(const CopyRank& a, const CopyRank& b) noexcept {
  return a.generation == b.generation && a.content == b.content;
}

}  // namespace

// ---- KeyRing ---------------------------------------------------------------------------------------

VaultCopies::KeyRing::KeyRing(const VaultKeyMaterial& held) { tried_.push_back({key_id_of(held), held, true}); }

void VaultCopies::KeyRing::hold(const VaultKeyMaterial& key) {
  std::lock_guard lock(mutex_);
  tried_.push_back({key_id_of(key), key, true});
}

const VaultKeyMaterial* VaultCopies::KeyRing::key_for(const VaultKeyId& id, const SealedFile& file, bool may_derive) {
  // Held while a key is derived, so that copies under one key wait for its one derivation.
  std::lock_guard lock(mutex_);
  for (Tried& tried : tried_) {
    if (tried.id == id) return tried.key ? &*tried.key : nullptr;
  }
  if (cipher_ == nullptr || !may_derive) return nullptr;
  auto derived = cipher_->derive_key(file, password_);
  if (!derived && !failure_) failure_ = derived.error();
  Tried& tried = tried_.emplace_back(Tried{id, derived ? std::optional<VaultKeyMaterial>(std::move(*derived)) : std::nullopt});
  return tried.key ? &*tried.key : nullptr;
}

const VaultKeyMaterial* VaultCopies::KeyRing::vouched_for(const VaultKeyId& id) {
  std::lock_guard lock(mutex_);
  for (Tried& tried : tried_) {
    if (tried.id == id) return tried.vouched && tried.key ? &*tried.key : nullptr;
  }
  return nullptr;
}

void VaultCopies::KeyRing::vouch(const VaultKeyId& id) {
  std::lock_guard lock(mutex_);
  for (Tried& tried : tried_) {
    if (tried.id == id) tried.vouched = tried.key.has_value();
  }
}

AppError VaultCopies::KeyRing::refusal() const {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  return AppError(cipher_ != nullptr ? AppErrorKind::InvalidMasterPassword : AppErrorKind::SyncReauthenticationRequired);
}

AppError VaultCopies::KeyRing::retired(bool onedrive) const {
  return AppError(typed() && !onedrive ? AppErrorKind::InvalidMasterPassword : AppErrorKind::SyncReauthenticationRequired);
}

// ---- Survey ----------------------------------------------------------------------------------------

void VaultCopies::Survey::place_keys(std::span<const KeySalt> reader_named) {
  named.assign(reader_named.begin(), reader_named.end());
  for (const CopyFacts& copy : copies) {
    if (copy.reading == CopyFacts::Reading::Readable) add_replaced_keys(named, copy.names);
  }
  for (CopyFacts& copy : copies) {
    if (copy.reading == CopyFacts::Reading::Readable) copy.rank.key_replaced = names_key(named, copy.key.salt);
  }
}

bool VaultCopies::Survey::newer_key(const Uuid& vault, const KeySalt* held) const {
  return std::ranges::any_of(copies, [&](const CopyFacts& copy) {
    return copy.reading == CopyFacts::Reading::Unreadable && newer_key_at_name(copy, vault, held ? *held : KeySalt{});
  });
}

bool VaultCopies::Survey::newer_key_at_name(const CopyFacts& file, const Uuid& vault, const KeySalt& held) const {
  if (file.reading != CopyFacts::Reading::Unreadable || file.vault_id != vault || names_key(named, file.key.salt)) {
    return false;
  }
  if (file.key.salt == held) return false;
  return std::ranges::none_of(copies, [&](const CopyFacts& copy) {
    return copy.reading == CopyFacts::Reading::Readable && copy.key.salt == file.key.salt;
  });
}

bool VaultCopies::Survey::stands_for(const CopyFacts& file) const {
  return std::ranges::any_of(copies, [&](const CopyFacts& copy) {
    return !copy.backup_name.empty() && copy.of(file.vault_id) && copy.key.salt == file.key.salt;
  });
}

std::uint64_t VaultCopies::Survey::top_generation(const Uuid& vault) const {
  std::uint64_t top = 0;
  for (const CopyFacts& copy : copies) {
    if (copy.readable_of(vault)) top = std::max(top, copy.rank.generation);
  }
  return top;
}

const VaultCopies::CopyFacts* VaultCopies::Survey::holder(const Uuid& vault, const CopyRank& rank,
                                                          const KeySalt* key) const {
  const CopyFacts* found = nullptr;
  const auto preferred = [&](const CopyFacts& copy) {
    return std::tuple(key == nullptr || copy.key.salt != *key, copy.place.saved_at, copy.backup_name);
  };
  for (const CopyFacts& copy : copies) {
    // The `.bak` goes with the next save, or the next sync of another machine's: it keeps nothing.
    if (copy.backup_name.empty() || !copy.readable_of(vault) || !same_rank_of(copy.rank, rank)) continue;
    if (found == nullptr || preferred(copy) < preferred(*found)) found = &copy;
  }
  return found;
}

void VaultCopies::Survey::add_backed_up(std::vector<ContentDigest>& into, const Uuid& vault) const {
  for (const CopyFacts& copy : copies) {
    if (!copy.backup_name.empty() && copy.readable_of(vault) && !written_from(into, copy.rank.content)) {
      into.push_back(copy.rank.content);
    }
  }
}

const VaultCopies::CopyFacts* VaultCopies::Survey::first(const Uuid* vault) const {
  const CopyFacts* chosen = nullptr;
  for (const CopyFacts& copy : copies) {
    if (copy.reading != CopyFacts::Reading::Readable || (vault != nullptr && copy.vault_id != *vault)) continue;
    if (chosen == nullptr || ranks_above(copy.rank, chosen->rank)) chosen = &copy;
  }
  return chosen;
}

// ---- Reading the copies ----------------------------------------------------------------------------

void VaultCopies::remember(const FileStamp& stamp, const CopyFacts& facts) {
  // A stamp taken too soon after the file's last change may be carried by a later change too.
  if (!stamp.settled || facts.reading != CopyFacts::Reading::Readable) return;
  std::lock_guard lock(known_mutex_);
  KnownContent content{facts.vault_id, facts.key,
                       {facts.vault_id, facts.rank.generation, facts.names, facts.rank.content, facts.lineage}, facts.sealed};
  if (known_.insert_or_assign(stamp.fields, std::move(content)).second) known_order_.push_back(stamp.fields);
  while (known_order_.size() > kKnownContents) {
    known_.erase(known_order_.front());
    known_order_.pop_front();
  }
}

std::optional<VaultCopies::CopyFacts> VaultCopies::from_known(const FileStamp& stamp, const RestoredCopy& place,
                                                              KeyRing& keys) {
  if (!stamp.settled) return std::nullopt;
  std::optional<KnownContent> content;
  {
    std::lock_guard lock(known_mutex_);
    const auto found = known_.find(stamp.fields);
    if (found == known_.end()) return std::nullopt;
    content = found->second;
  }
  if (keys.vouched_for(content->key) == nullptr) return std::nullopt;
  CopyFacts facts;
  facts.place = place;
  facts.sealed = content->sealed;
  facts.reading = CopyFacts::Reading::Readable;
  facts.vault_id = content->vault_id;
  facts.key = std::move(content->key);
  facts.rank = {false, content->content.generation, content->content.content};
  facts.names = std::move(content->content.replaced_keys);
  facts.lineage = std::move(content->content.lineage);
  return facts;
}

VaultCopies::CopyFacts VaultCopies::placed(const RestoredCopy& place, const VaultFileVersion& sealed,
                                           Result<SealedVaultHeader> header, std::optional<Result<SealedContent>> content,
                                           KeyRing& keys) {
  CopyFacts facts;
  facts.place = place;
  facts.sealed = sealed;
  if (!header) {
    facts.not_a_vault = std::move(header.error());
    return facts;
  }
  facts.vault_id = header->vault_id;
  facts.key = std::move(header->key);
  facts.reading = CopyFacts::Reading::Unreadable;
  if (!content) return facts;
  if (!*content) {
    const AppErrorKind kind = content->error().kind();
    // Refused by its verifier, a copy under a typed password's key is another password's; under a
    // key held it is damaged, as is one whose payload is not the vault its header names.
    if (kind == AppErrorKind::SyncReauthenticationRequired && keys.typed()) return facts;
    facts.reading = CopyFacts::Reading::NotAVault;
    const bool damaged = kind == AppErrorKind::SyncReauthenticationRequired || kind == AppErrorKind::SyncVaultMismatch;
    facts.not_a_vault = damaged ? AppError(AppErrorKind::VaultCorrupted) : std::move(content->error());
    return facts;
  }
  keys.vouch(facts.key);
  facts.reading = CopyFacts::Reading::Readable;
  facts.rank = {false, (*content)->generation, (*content)->content};
  facts.names = std::move((*content)->replaced_keys);
  facts.lineage = std::move((*content)->lineage);
  return facts;
}

VaultCopies::CopyFacts VaultCopies::read_copy(const LoadedVaultFile& file, const RestoredCopy& place, KeyRing& keys,
                                              bool may_derive) {
  // Bytes in memory have no stamp to be known by: they are read.
  auto header = ports_.cipher->read_header(file.bytes);
  std::optional<Result<SealedContent>> content;
  if (header) {
    if (const VaultKeyMaterial* key = keys.key_for(header->key, file.bytes, may_derive)) {
      content = ports_.cipher->read_content(file.bytes, *key);
    }
  }
  return placed(place, ports_.cipher->sealing_of(file.bytes), std::move(header), std::move(content), keys);
}

VaultCopies::CopyFacts VaultCopies::read(const LoadedVaultFile& file, const RestoredCopy& place, KeyRing& keys) {
  return read_copy(file, place, keys, false);
}

std::optional<VaultCopies::CopyFacts> VaultCopies::read_in_pieces(const RestoredCopy& place, KeyRing& keys,
                                                                  const ReadPieces& read_file) {
  std::optional<CopyFacts> known;
  const auto reading = ports_.cipher->read_in_pieces([&](const VaultKeyId& id) { return keys.key_for(id, {}, false); });
  const auto stamp = read_file(
      [&](const FileStamp& opened) {
        known = from_known(opened, place, keys);
        return known.has_value();
      },
      [&](std::span<const std::uint8_t> piece) { reading->take(piece); });
  if (!stamp) return std::nullopt;
  if (known) return known;
  PiecewiseContent found = reading->finish();
  if (found.whole_needed) return std::nullopt;
  CopyFacts facts = placed(place, found.sealing, std::move(found.header), std::move(found.content), keys);
  remember(*stamp, facts);
  return facts;
}

std::optional<VaultCopies::CopyFacts> VaultCopies::read_backup(const BackupEntry& entry, KeyRing& keys, bool may_derive) {
  const RestoredCopy place{VaultCopyKind::Backup, entry.saved_at};
  // Read in pieces where no key is to be derived; read whole otherwise, and where a reading in pieces
  // could not tell (a layout of another writer's, a file that moved while it was read).
  if (!may_derive) {
    auto facts = read_in_pieces(place, keys, [&](const KnownStamp& known, const FilePieces& take) {
      return ports_.backups->read_backup_in_pieces(entry.name, known, take);
    });
    if (facts) {
      facts->backup_name = entry.name;
      return facts;
    }
  }
  auto read = ports_.backups->read_backup(entry.name);
  if (!read) {
    // Gone since it was listed, or unreadable: not placed, and so never pruned.
    if (read.error().kind() == AppErrorKind::BackupFailure) return std::nullopt;
    // Too large to be any vault's: a backup by its name still, the first to be pruned.
    CopyFacts facts;
    facts.place = place;
    facts.backup_name = entry.name;
    facts.not_a_vault = std::move(read.error());
    return facts;
  }
  CopyFacts facts = read_copy(*read, place, keys, may_derive);
  facts.backup_name = entry.name;
  return facts;
}

Result<std::optional<VaultCopies::CopyFacts>> VaultCopies::read_previous(KeyRing& keys, bool may_derive) {
  if (!may_derive) {
    std::optional<RestoredCopy> place;
    auto facts = read_in_pieces({}, keys, [&](const KnownStamp& known, const FilePieces& take) -> Result<FileStamp> {
      auto read = ports_.repository->read_previous_version(known, take);
      if (!read) return std::unexpected(std::move(read.error()));
      if (!*read) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
      place = RestoredCopy{VaultCopyKind::PreviousVersion, (*read)->saved_at};
      return (*read)->stamp;
    });
    if (facts) {
      facts->place = *place;
      return facts;
    }
  }
  auto previous = ports_.repository->load_previous_version();
  if (!previous) return std::unexpected(std::move(previous.error()));
  if (!*previous) return std::optional<CopyFacts>();
  return std::optional<CopyFacts>(
      read_copy((*previous)->file, {VaultCopyKind::PreviousVersion, (*previous)->saved_at}, keys, may_derive));
}

VaultCopies::Survey VaultCopies::survey(KeyRing& keys, bool may_derive) {
  Survey survey;
  std::vector<BackupEntry> backups;
  if (auto listed = ports_.backups->list_backups()) {
    backups = std::move(*listed);
  } else {
    survey.incomplete = true;
  }
  // In the listing's order, which says nothing: the order of copies is read from what they hold.
  std::vector<std::optional<CopyFacts>> read(backups.size() + 1);
  std::atomic<bool> previous_failed{false};
  side_by_side(read.size(), kReadersAtOnce, [&](std::size_t i) {
    if (i < backups.size()) {
      read[i] = read_backup(backups[i], keys, may_derive);
      return;
    }
    auto previous = read_previous(keys, may_derive);
    if (previous) {
      read[i] = std::move(*previous);
    } else {
      previous_failed = true;
    }
  });
  survey.incomplete = survey.incomplete || previous_failed;
  for (std::optional<CopyFacts>& copy : read) {
    if (copy) survey.copies.push_back(std::move(*copy));
  }
  return survey;
}

Result<VaultOpenedWithKey> VaultCopies::open_copy(const CopyFacts& facts, KeyRing& keys) {
  Result<LoadedVaultFile> file = std::unexpected(AppError(AppErrorKind::VaultCorrupted));
  if (!facts.backup_name.empty()) {
    file = ports_.backups->read_backup(facts.backup_name);
  } else if (auto previous = ports_.repository->load_previous_version(); previous && *previous) {
    file = std::move((*previous)->file);
  }
  if (!file) return std::unexpected(std::move(file.error()));
  const VaultKeyMaterial* key = keys.vouched_for(facts.key);
  if (key == nullptr) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
  return ports_.cipher->open_with_key(file->bytes, *key);
}

// ---- Which copy opens --------------------------------------------------------------------------

Result<VaultCopies::Opened> VaultCopies::open(KeyRing& keys, bool onedrive) {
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
      // The file decides: only the keys at hand read the copies beside it, for their generations.
      keys.vouch(at_name->key);
      Vault& vault = opened->vault;
      // Content from before keys were named (generation 0) names none: a key beside it that no key
      // at hand opens may as well be a newer master password's as an older one's, and is never named
      // as replaced on its word.
      Survey survey = this->survey(keys, false);
      survey.place_keys(vault.replaced_keys);
      VaultFileStanding standing = take_in(vault, survey, file->version, outside_seen);
      return Opened{OpenedVault{std::move(vault), *key, opened->migrated}, std::move(standing), std::nullopt};
    }
  }

  // The keys at hand do not open the vault file, or nothing has its name: the newest copy beside it
  // that they open.
  Survey survey = this->survey(keys, true);
  const Uuid* vault_at_name = at_name ? &at_name->vault_id : nullptr;
  for (;;) {
    survey.place_keys({});
    const CopyFacts* chosen = survey.first(vault_at_name);
    if (chosen == nullptr) {
      const bool a_vault = at_name || std::ranges::any_of(survey.copies, [](const CopyFacts& copy) {
                             return copy.reading != CopyFacts::Reading::NotAVault;
                           });
      if (a_vault) return std::unexpected(keys.refusal());
      // Every copy was passed over: why the last one was.
      if (survey.copies.empty()) return std::unexpected(AppError(AppErrorKind::VaultNotFound));
      return std::unexpected(survey.copies.back().not_a_vault);
    }
    // A vault file under the key of the copies that open is one whose own verifier refused it.
    if (at_name && at_name->key.salt == chosen->key.salt) return std::unexpected(AppError(AppErrorKind::VaultCorrupted));
    // The vault file, or with none at the name a copy of the vault, under a key that no copy these
    // keys open names as replaced is under a newer master password than theirs: they are retired.
    const Uuid vault = chosen->vault_id;
    if (at_name ? !names_key(survey.named, at_name->key.salt) : survey.newer_key(vault)) {
      if (at_name) {
        CopyFacts newer;
        newer.reading = CopyFacts::Reading::Unreadable;
        newer.vault_id = at_name->vault_id;
        newer.key = at_name->key;
        // A courtesy: its failure changes no answer.
        if (!survey.stands_for(newer)) (void)keep_file(*file, survey);
      }
      return std::unexpected(keys.retired(onedrive));
    }
    auto opened = open_copy(*chosen, keys);
    if (!opened) {
      // Changed since the survey read it, the copy does not open now: the next one may.
      CopyFacts& refused = survey.copies[static_cast<std::size_t>(chosen - survey.copies.data())];
      refused.reading = CopyFacts::Reading::NotAVault;
      refused.not_a_vault = std::move(opened.error());
      continue;
    }
    Vault& opened_vault = opened->vault;
    VaultFileStanding standing;
    standing.version = file ? file->version : VaultFileVersion{};  // nothing at the name to replace
    standing.outside_seen = outside_seen;
    standing.held = {false, opened_vault.generation, content_digest(opened_vault, *ports_.hasher)};
    standing.news_above = standing.held;
    standing.top_generation = std::max(opened_vault.generation, survey.top_generation(vault));
    standing.unread_at_name = file.has_value();
    survey.add_backed_up(standing.backed_up, vault);
    RestoredCopy restored = chosen->place;
    restored.vault_file = file ? VaultFileState::OlderKey : VaultFileState::Missing;
    return Opened{OpenedVault{std::move(opened_vault), *keys.vouched_for(chosen->key), opened->migrated},
                  std::move(standing), restored};
  }
}

VaultFileStanding VaultCopies::take_in(const Vault& vault, const Survey& survey, const VaultFileVersion& version,
                                       std::uint64_t outside_seen) {
  VaultFileStanding standing;
  standing.version = version;
  standing.outside_seen = outside_seen;
  standing.top_generation = std::max(vault.generation, survey.top_generation(vault.id));
  standing.held = {false, vault.generation, content_digest(vault, *ports_.hasher)};
  standing.news_above = standing.held;
  for (const CopyFacts& copy : survey.copies) {
    if (copy.readable_of(vault.id) && ranks_above(copy.rank, standing.news_above)) standing.news_above = copy.rank;
  }
  survey.add_backed_up(standing.backed_up, vault.id);
  return standing;
}

// ---- Whether a session is behind -----------------------------------------------------------------

bool VaultCopies::outside_write_since(const VaultSession& session) const {
  return ports_.repository->outside_contents_seen() != session.file.outside_seen ||
         ports_.repository->outside_write_pending();
}

FolderAhead VaultCopies::weigh(VaultSession& session, const Survey& survey, const CopyFacts* at_name, bool file_present) {
  FolderAhead& ahead = session.file.ahead;
  if (ahead == FolderAhead::Rekeyed) return ahead;
  Survey weighed = survey;
  weighed.place_keys(session.vault.replaced_keys);
  const Uuid& vault = session.vault.id;
  // The file at the name is the vault as it stands there: what is unreadable beside it says nothing
  // while it is there, and a newer key of its own says the session's key is retired.
  const bool newer_key = file_present ? at_name != nullptr && weighed.newer_key_at_name(*at_name, vault, session.key.salt)
                                      : weighed.newer_key(vault, &session.key.salt);
  // A write by others that the program saw, or that refused a save, stands for content it could not
  // weigh. Where a file is at the name, that file speaks for itself and the copies for themselves;
  // where none is, the write may have gone with the newest content there was.
  const bool newer_beside = std::ranges::any_of(weighed.copies, [&](const CopyFacts& copy) {
    return copy.readable_of(vault) && ranks_above(copy.rank, session.file.news_above);
  });
  const bool unweighed =
      !file_present && (ahead == FolderAhead::Changed || outside_write_since(session) || weighed.incomplete);
  session.file.top_generation = std::max(session.file.top_generation, weighed.top_generation(vault));
  if (newer_key) return ahead = FolderAhead::Rekeyed;
  if (newer_beside) ahead = std::max(ahead, FolderAhead::Changed);
  if (newer_beside || unweighed) return FolderAhead::Changed;
  return ahead == FolderAhead::Unreadable ? ahead : FolderAhead::Current;
}

// ---- What is kept ------------------------------------------------------------------------------

Result<BackupEntry> VaultCopies::write_content(const SealedFile& sealed, const VaultSession& session, Survey& survey) {
  const UtcInstant now = UtcInstant::now(*ports_.utc_clock);
  auto written = ports_.backups->write_backup(sealed, now);
  if (!written) return std::unexpected(std::move(written.error()));
  // What was sealed is what the session holds: the order needs no read of it, now or later.
  CopyFacts facts;
  facts.place = {VaultCopyKind::Backup, now};
  facts.backup_name = std::move(*written);
  facts.sealed = ports_.cipher->sealing_of(sealed);
  facts.reading = CopyFacts::Reading::Readable;
  facts.vault_id = session.vault.id;
  facts.key = key_id_of(session.key);
  facts.rank = session.file.held;
  facts.names = session.vault.replaced_keys;
  facts.lineage = session.vault.lineage;
  facts.spared = true;
  BackupEntry entry{facts.backup_name, facts.place.saved_at};
  survey.copies.push_back(std::move(facts));
  return entry;
}

Result<BackupEntry> VaultCopies::keep_content(const VaultSession& session, Survey& survey) {
  const KeySalt& salt = session.key.salt;
  if (const CopyFacts* holder = survey.holder(session.vault.id, session.file.held, &salt)) {
    return BackupEntry{holder->backup_name, holder->place.saved_at};
  }
  auto sealed = ports_.cipher->seal(session.vault, session.key);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  return write_content(*sealed, session, survey);
}

Result<BackupEntry> VaultCopies::keep_file(const LoadedVaultFile& file, Survey& survey) {
  const VaultFileVersion sealing = ports_.cipher->sealing_of(file.bytes);
  // A sealing tells the header and the end alone: only the bytes tell a copy changed in its middle.
  const auto kept_already = std::ranges::find_if(survey.copies, [&](const CopyFacts& copy) {
    if (copy.backup_name.empty() || copy.sealed != sealing) return false;
    auto read = ports_.backups->read_backup(copy.backup_name);
    return read && read->bytes == file.bytes;
  });
  if (kept_already != survey.copies.end()) return BackupEntry{kept_already->backup_name, kept_already->place.saved_at};
  const UtcInstant now = UtcInstant::now(*ports_.utc_clock);
  auto written = ports_.backups->write_backup(file.bytes, now);
  if (!written) return std::unexpected(std::move(written.error()));
  // Placed as the reader found it: under a key it does not hold.
  CopyFacts facts;
  facts.place = {VaultCopyKind::Backup, now};
  facts.backup_name = std::move(*written);
  facts.sealed = sealing;
  facts.spared = true;
  if (auto header = ports_.cipher->read_header(file.bytes)) {
    facts.reading = CopyFacts::Reading::Unreadable;
    facts.vault_id = header->vault_id;
    facts.key = std::move(header->key);
  }
  BackupEntry entry{facts.backup_name, now};
  survey.copies.push_back(std::move(facts));
  return entry;
}

// ---- Which backups go --------------------------------------------------------------------------

Result<void> VaultCopies::prune(const Survey& survey) {
  // One content, one group: the same key, generation and content. A copy no key at hand opens is in
  // none: nothing here can tell what it holds, so it is never removed and counts for nothing.
  struct Group {
    std::vector<const CopyFacts*> copies;
    const CopyFacts* newest = nullptr;  // by the time in its name, then the name
    // The one kept of its copies: the oldest by the time in its name, then the name, as
    // Survey::holder names it. Twins hold one content, so the choice decides nothing of the order;
    // it is made the same on every machine, whichever wrote which, so that no two machines each keep
    // a twin the other removes.
    const CopyFacts* kept = nullptr;
    bool stays = false;
  };
  const auto newer_by_name = [](const CopyFacts* a, const CopyFacts* b) {
    return std::tie(a->place.saved_at, a->backup_name) > std::tie(b->place.saved_at, b->backup_name);
  };
  std::vector<Group> groups;
  for (const CopyFacts& copy : survey.copies) {
    if (copy.backup_name.empty() || copy.reading != CopyFacts::Reading::Readable) continue;
    auto group = std::ranges::find_if(groups, [&](const Group& group) {
      const CopyFacts& other = *group.copies.front();
      return copy.vault_id == other.vault_id && copy.key.salt == other.key.salt && same_rank_of(copy.rank, other.rank);
    });
    if (group == groups.end()) group = groups.insert(groups.end(), Group{});
    group->copies.push_back(&copy);
    if (group->newest == nullptr || newer_by_name(&copy, group->newest)) group->newest = &copy;
    if (group->kept == nullptr || newer_by_name(group->kept, &copy)) group->kept = &copy;
    group->stays = group->stays || copy.spared;
  }

  // The five newest by name stay, as history.
  std::vector<Group*> by_name;
  for (Group& group : groups) by_name.push_back(&group);
  std::ranges::sort(by_name, [&](const Group* a, const Group* b) { return newer_by_name(a->newest, b->newest); });
  for (std::size_t i = 0; i < std::min(by_name.size(), kVaultBackupsKept); ++i) by_name[i]->stays = true;
  // Every other content stays unless a content that stays was written from it. Later contents are
  // weighed first (a content names only those before it, which have lower generations), so one that
  // goes is passed over for a later one that stays: every machine that reads the same copies keeps
  // the same ones.
  std::vector<Group*> by_order = by_name;
  std::ranges::sort(by_order, [](const Group* a, const Group* b) {
    const CopyFacts& x = *a->kept;
    const CopyFacts& y = *b->kept;
    return std::tie(x.rank.generation, x.rank.content, x.key.salt) > std::tie(y.rank.generation, y.rank.content, y.key.salt);
  });
  const auto covered = [&](const Group& group) {
    return std::ranges::any_of(groups, [&](const Group& other) {
      return &other != &group && other.stays && written_from(other.kept->lineage, group.kept->rank.content);
    });
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (Group* group : by_order) {
      if (group->stays || covered(*group)) continue;
      group->stays = true;
      changed = true;
    }
  }

  // A copy the call wrote makes its content stay, and goes only as the twin of the copy kept.
  for (const Group& group : groups) {
    for (const CopyFacts* copy : group.copies) {
      if (group.stays && copy == group.kept) continue;
      if (auto removed = ports_.backups->remove_backup(copy->backup_name); !removed) return removed;
    }
  }
  return {};
}

// ---- A change of the master password ------------------------------------------------------------

Result<void> VaultCopies::retire_key(Survey& survey, const Uuid& vault, const VaultKeyMaterial& old_key,
                                     const VaultKeyMaterial& new_key, std::span<const std::string> found) {
  std::erase_if(survey.copies, [&](const CopyFacts& copy) {
    return !copy.backup_name.empty() && copy.key.salt == old_key.salt && std::ranges::find(found, copy.backup_name) == found.end();
  });
  Result<void> answer;
  const auto keep_first = [&](Result<void> step) {
    if (!step && answer) answer = std::move(step);
  };
  const auto under = [&](const CopyFacts& copy, const VaultKeyMaterial& key) {
    return copy.readable_of(vault) && copy.key.salt == key.salt;
  };
  // Held for what it holds under the new key: content sealed again stands for what it held, as a
  // backup written by the change does.
  const auto held_anew = [&](const CopyFacts& old) {
    return std::ranges::any_of(survey.copies, [&](const CopyFacts& copy) {
      return !copy.backup_name.empty() && under(copy, new_key) &&
             (same_rank_of(copy.rank, old.rank) || written_from(copy.lineage, old.rank.content));
    });
  };
  // Later contents first: a later one sealed again may stand for an earlier one, never the reverse.
  std::vector<std::size_t> old_backups;
  for (std::size_t i = 0; i < survey.copies.size(); ++i) {
    if (!survey.copies[i].backup_name.empty() && under(survey.copies[i], old_key)) old_backups.push_back(i);
  }
  std::ranges::sort(old_backups, [&](std::size_t a, std::size_t b) {
    const CopyFacts& x = survey.copies[a];
    const CopyFacts& y = survey.copies[b];
    return std::tie(x.rank.generation, x.rank.content, x.backup_name) > std::tie(y.rank.generation, y.rank.content, y.backup_name);
  });
  std::vector<std::size_t> gone;
  for (std::size_t i : old_backups) {
    CopyFacts& copy = survey.copies[i];
    if (held_anew(copy)) {
      auto removed = ports_.backups->remove_backup(copy.backup_name);
      if (removed) gone.push_back(i);
      keep_first(std::move(removed));
      continue;
    }
    auto read = ports_.backups->read_backup(copy.backup_name);
    if (!read) {
      keep_first(std::unexpected(std::move(read.error())));
      continue;
    }
    auto resealed = ports_.cipher->reseal(read->bytes, old_key, new_key);
    if (!resealed) {
      keep_first(std::unexpected(std::move(resealed.error())));
      continue;
    }
    auto replaced = ports_.backups->replace_backup(copy.backup_name, read->bytes, *resealed);
    if (!replaced) {
      keep_first(std::move(replaced));
      continue;
    }
    copy.key = key_id_of(new_key);
    copy.sealed = ports_.cipher->sealing_of(*resealed);
  }
  // The `.bak` is read again whole, for the version the repository removes it by: only those bytes go.
  // What it holds that no backup under the new key does goes to a backup under the new key first.
  if (auto previous = ports_.repository->load_previous_version(); previous && *previous) {
    const LoadedVaultFile& file = (*previous)->file;
    KeyRing keys(old_key);
    CopyFacts copy = read(file, {VaultCopyKind::PreviousVersion, (*previous)->saved_at}, keys);
    if (under(copy, old_key)) {
      bool held = held_anew(copy);
      if (!held) {
        auto resealed = ports_.cipher->reseal(file.bytes, old_key, new_key);
        const UtcInstant now = UtcInstant::now(*ports_.utc_clock);
        auto written = resealed ? ports_.backups->write_backup(*resealed, now)
                                : Result<std::string>(std::unexpected(std::move(resealed.error())));
        if (written) {
          copy.place = {VaultCopyKind::Backup, now};
          copy.backup_name = std::move(*written);
          copy.key = key_id_of(new_key);
          copy.sealed = ports_.cipher->sealing_of(*resealed);
          copy.spared = true;
          survey.copies.push_back(std::move(copy));
          held = true;
        } else {
          keep_first(std::unexpected(std::move(written.error())));
        }
      }
      if (held) keep_first(ports_.repository->remove_previous_version(file.version));
    }
  }
  std::ranges::sort(gone, std::greater<>());
  for (std::size_t i : gone) survey.copies.erase(survey.copies.begin() + static_cast<std::ptrdiff_t>(i));
  keep_first(prune(survey));
  return answer;
}

}  // namespace quillora
