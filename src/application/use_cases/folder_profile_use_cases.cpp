// Folders (list, create, rename, delete) and the user profile (read, replace).
//
// Every replaced or removed text (an old folder name, a deleted folder, the old profile) is a
// SecretString, so it is wiped when it is released at the end of the use case.

#include <algorithm>

#include "application/use_cases/vault_service.hpp"
#include "support/unicode_text.hpp"

namespace quillora {
namespace {

// Each refusal passes one of these texts on. The limits they quote live as constants elsewhere,
// such as the 80 of kFolderNameMaxLength, so a changed limit needs a changed text too.
constexpr const char* kFolderLengthText = "El nombre del folder debe contener entre 1 y 80 caracteres.";
constexpr const char* kFolderClashText = "Ya existe un folder con ese nombre.";
constexpr const char* kProfileNameText = "El nombre excede la longitud permitida.";
constexpr const char* kProfileEmailText = "El correo electrónico no es válido.";
constexpr const char* kProfileAvatarText = "La foto debe ser JPG o PNG y no superar 2 MB.";

// Matched byte for byte at the very start of the trimmed text, so a prefix in capitals is refused.
constexpr std::string_view kJpegPrefix = "data:image/jpeg;base64,";
constexpr std::string_view kPngPrefix = "data:image/png;base64,";

// Works without a locale. The bytes of a multi-byte UTF-8 character lie outside A-Z, so they pass
// through unchanged.
char fold_ascii(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A-Z fold: accented capitals must match byte for byte, so Años and AÑOS are two folders.
bool names_clash(std::string_view a, std::string_view b) noexcept {
  // The sizes are compared first because std::equal reads as many bytes from b as a has. Folding
  // never changes a length, so names of different sizes cannot clash.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_ascii(x) == fold_ascii(y);
         });
}

// The trimmed name, or InvalidFolder when it is empty or too long.
Result<std::string_view> checked_folder_name(std::string_view name) {
  // The result is a view into the caller's text, so that text must outlive it; callers copy it
  // into a SecretString before storing it.
  const std::string_view trimmed = unicode::trim_white_space(name);
  const std::size_t length = unicode::count_scalar_values(trimmed);
  // The length counts scalar values, not bytes: 80 times "ñ" is 160 bytes and still passes. A name
  // of white space alone trims to length 0 and is refused.
  if (length < 1 || length > kFolderNameMaxLength) return std::unexpected(AppError::invalid_folder(kFolderLengthText));
  return trimmed;
}

bool has_white_space(std::string_view text) noexcept {
  for (std::size_t offset = 0; offset < text.size();) {
    // next_scalar_value moves offset past the character it reads, which is why the loop header has
    // no step.
    if (unicode::is_white_space(unicode::next_scalar_value(text, offset))) return true;
  }
  return false;
}

// The folder a credential sits in; null for a bank card, which has none.
std::optional<Uuid>* folder_of(Credential& credential) noexcept {
  // The pointer leads into the credential itself, so delete_folder can clear or restore the folder
  // through it. A non-null pointer to an empty optional means a credential that could have a
  // folder but has none.
  if (auto* web = std::get_if<WebCredentialData>(&credential.data)) return &web->folder_id;
  if (auto* note = std::get_if<SecureNoteData>(&credential.data)) return &note->folder_id;
  return nullptr;
}

}  // namespace

Result<std::vector<FolderSummary>> VaultService::list_folders() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  const std::vector<VaultFolder>& folders = lock->session().vault.folders;

  // The lower-case key is built once per folder here instead of in every comparison of the sort.
  struct Keyed {
    SecretString key;  // the full lower-case form; folder names are secret texts
    std::size_t position;
    FolderSummary summary;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(folders.size());
  for (const VaultFolder& folder : folders) {
    // keyed.size() is read before the element is added, so it equals the folder's place in the
    // vault: 0, 1, 2 and so on.
    keyed.push_back({unicode::to_lower_full(folder.name.view()), keyed.size(), {folder.id, folder.name}});
  }
  // string_view compares as unsigned bytes, which is UTF-8 byte order; the vault position keeps
  // equal names in vault order. Not std::stable_sort: with libstdc++ 12 it instantiates the
  // deprecated std::get_temporary_buffer, a warning clang cannot be kept from giving.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    // "Años" and "AÑOS" may coexist, and both get the key "años"; their position then decides,
    // which keeps the order fixed from call to call.
    if (a.key.view() != b.key.view()) return a.key.view() < b.key.view();
    return a.position < b.position;
  });

  std::vector<FolderSummary> answer;
  answer.reserve(keyed.size());
  for (Keyed& k : keyed) answer.push_back(std::move(k.summary));
  return answer;
}

Result<FolderSummary> VaultService::create_folder(std::string_view name) {
  // The name is checked before a session is asked for, so a bad name is reported even when no
  // session is open.
  auto trimmed = checked_folder_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;

  // The lock is held from this test until the save, so no clashing name can be added in between.
  for (const VaultFolder& folder : vault.folders) {
    if (names_clash(folder.name.view(), *trimmed)) return std::unexpected(AppError::invalid_folder(kFolderClashText));
  }

  const UtcInstant old_updated_at = vault.updated_at;
  vault.folders.push_back(VaultFolder::create(*ports_.random, *ports_.utc_clock, SecretString(*trimmed)));
  // The vault takes the folder's own creation time instead of reading the clock again, so the two
  // times agree exactly.
  vault.updated_at = vault.folders.back().created_at;
  // The change is made in memory first and then saved. If saving fails it is undone, so the
  // session never shows a folder that was not stored; the new folder is still the last one, so
  // pop_back removes just that.
  if (auto saved = persist_session(lock->session()); !saved) {
    vault.folders.pop_back();
    vault.updated_at = old_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  const VaultFolder& created = vault.folders.back();
  return FolderSummary{created.id, created.name};
}

Result<FolderSummary> VaultService::rename_folder(std::string_view folder_id, std::string_view name) {
  // A malformed id can match no folder, so it gets the same answer as an unknown one.
  const std::optional<Uuid> id = Uuid::parse(folder_id);
  if (!id) return std::unexpected(AppError(AppErrorKind::FolderNotFound));
  auto trimmed = checked_folder_name(name);
  if (!trimmed) return std::unexpected(std::move(trimmed.error()));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;

  // The clash is tested before the lookup, so it answers even for an id that does not exist.
  for (const VaultFolder& folder : vault.folders) {
    // The folder itself is skipped, so changing only capitals, "trabajo" to "Trabajo", does not
    // clash with its own old name.
    if (folder.id != *id && names_clash(folder.name.view(), *trimmed)) {
      return std::unexpected(AppError::invalid_folder(kFolderClashText));
    }
  }
  auto it = std::find_if(vault.folders.begin(), vault.folders.end(), [&](const VaultFolder& f) { return f.id == *id; });
  if (it == vault.folders.end()) return std::unexpected(AppError(AppErrorKind::FolderNotFound));
  VaultFolder& folder = *it;
  // This comparison is exact, unlike the clash test: " Trabajo " trims to the stored "Trabajo" and
  // changes nothing, while "TRABAJO" is a real rename.
  if (folder.name == *trimmed) return std::unexpected(AppError(AppErrorKind::NoChangesDetected));

  // The old name is moved out and kept until the save has succeeded, since a failed save must put
  // it back along with both times.
  SecretString old_name = std::exchange(folder.name, SecretString(*trimmed));
  const UtcInstant old_folder_updated_at = folder.updated_at;
  const UtcInstant old_vault_updated_at = vault.updated_at;
  const UtcInstant now = now_utc();
  folder.updated_at = now;
  vault.updated_at = now;
  if (auto saved = persist_session(lock->session()); !saved) {
    folder.name = std::move(old_name);
    folder.updated_at = old_folder_updated_at;
    vault.updated_at = old_vault_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return FolderSummary{folder.id, folder.name};
}

Result<FolderDeletionResult> VaultService::delete_folder(std::string_view folder_id) {
  const std::optional<Uuid> id = Uuid::parse(folder_id);
  if (!id) return std::unexpected(AppError(AppErrorKind::FolderNotFound));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;

  auto it = std::find_if(vault.folders.begin(), vault.folders.end(), [&](const VaultFolder& f) { return f.id == *id; });
  if (it == vault.folders.end()) return std::unexpected(AppError(AppErrorKind::FolderNotFound));

  // Kept as an offset because erase invalidates the iterator, and a failed save needs the place
  // again.
  const auto position = it - vault.folders.begin();
  const UtcInstant old_vault_updated_at = vault.updated_at;
  VaultFolder removed = std::move(*it);
  vault.folders.erase(it);
  const UtcInstant now = now_utc();

  // Credentials outlive their folder: they only lose it.
  struct Unassigned {
    // An index is enough to find the credential again, as no credential is added or removed while
    // the lock is held. The old folder need not be stored: it was *id for each entry.
    std::size_t index;
    UtcInstant old_updated_at;
  };
  std::vector<Unassigned> unassigned;
  for (std::size_t i = 0; i < vault.credentials.size(); ++i) {
    Credential& credential = vault.credentials[i];
    std::optional<Uuid>* folder = folder_of(credential);
    // An empty optional differs from every id, so credentials without a folder are skipped and
    // keep their update time.
    if (folder == nullptr || *folder != *id) continue;
    unassigned.push_back({i, credential.updated_at});
    folder->reset();
    credential.updated_at = now;
  }
  vault.updated_at = now;

  if (auto saved = persist_session(lock->session()); !saved) {
    // Puts the folder back in its old place: with A, B, C and B deleted, position is 1, and
    // inserting there turns A, C into A, B, C again.
    vault.folders.insert(vault.folders.begin() + position, std::move(removed));
    for (const Unassigned& u : unassigned) {
      Credential& credential = vault.credentials[u.index];
      *folder_of(credential) = *id;
      credential.updated_at = u.old_updated_at;
    }
    vault.updated_at = old_vault_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return FolderDeletionResult{*id, unassigned.size()};
}

Result<UserProfile> VaultService::get_user_profile() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  // The profile is copied into the answer while the lock is still held.
  return lock->session().vault.profile;
}

Result<UserProfile> VaultService::update_user_profile(std::string_view name, std::string_view email,
                                                      std::optional<std::string_view> avatar_data_url) {
  // The three values replace the whole profile: an empty name or e-mail clears the stored one, and
  // a missing picture removes the old picture.
  const std::string_view trimmed_name = unicode::trim_white_space(name);
  const std::string_view trimmed_email = unicode::trim_white_space(email);
  std::optional<std::string_view> trimmed_avatar;
  if (avatar_data_url) {
    // A blank picture means no picture.
    if (std::string_view avatar = unicode::trim_white_space(*avatar_data_url); !avatar.empty()) trimmed_avatar = avatar;
  }

  if (unicode::count_scalar_values(trimmed_name) > kProfileNameMaxLength) {
    return std::unexpected(AppError::invalid_profile(kProfileNameText));
  }
  // An empty e-mail is accepted. Otherwise it needs an "@" and no inner white space: "ana@casa"
  // passes, "ana @casa" does not.
  if (unicode::count_scalar_values(trimmed_email) > kProfileEmailMaxLength ||
      (!trimmed_email.empty() &&
       (trimmed_email.find('@') == std::string_view::npos || has_white_space(trimmed_email)))) {
    return std::unexpected(AppError::invalid_profile(kProfileEmailText));
  }
  // The byte limit covers the encoded text. Base64 writes 4 characters for every 3 bytes, so a
  // picture of 2,097,152 bytes takes 2,796,204 characters and fits with its prefix.
  if (trimmed_avatar &&
      ((!trimmed_avatar->starts_with(kJpegPrefix) && !trimmed_avatar->starts_with(kPngPrefix)) ||
       trimmed_avatar->size() > kProfileAvatarMaxBytes)) {
    return std::unexpected(AppError::invalid_profile(kProfileAvatarText));
  }

  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;

  UserProfile updated{SecretString(trimmed_name), SecretString(trimmed_email), std::nullopt};
  if (trimmed_avatar) updated.avatar_data_url.emplace(*trimmed_avatar);
  // Compared after trimming, so added outer spaces alone count as no change and nothing is saved.
  if (updated == vault.profile) return std::unexpected(AppError(AppErrorKind::NoChangesDetected));

  // The old profile is swapped out, not copied, so the only copy of its texts is wiped on release.
  UserProfile old_profile = std::exchange(vault.profile, std::move(updated));
  const UtcInstant old_updated_at = vault.updated_at;
  vault.updated_at = now_utc();
  // On failure the old profile and time return together, leaving the session as it was before the
  // call.
  if (auto saved = persist_session(lock->session()); !saved) {
    vault.profile = std::move(old_profile);
    vault.updated_at = old_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return vault.profile;
}

}  // namespace quillora
