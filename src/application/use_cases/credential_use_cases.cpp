// The credential use cases: list, create, update, clone, delete and the favourite flag.

#include <algorithm>
#include <utility>

#include "application/use_cases/credential_rules.hpp"
#include "application/use_cases/vault_service.hpp"
#include "support/unicode_text.hpp"

namespace quillora {
namespace {

SecretString trimmed(const SecretString& text) { return SecretString(unicode::trim_white_space(text.view())); }

// The view points into the caller's string, so the request must outlive its use. An absent text
// stays absent, which `resolve_folder_id` reads as no folder.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// An absent or empty replacement keeps the stored secret.
const SecretString& effective(const std::optional<SecretString>& replacement, const SecretString& stored) {
  return replacement && !replacement->empty() ? *replacement : stored;
}

// A malformed id gets the same answer as an unknown one. Callers run this before taking the
// session lock, so a bad id is refused without waiting for it.
Result<Uuid> parse_credential_id(std::string_view text) {
  const std::optional<Uuid> id = Uuid::parse(text);
  if (!id) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  return *id;
}

// The position of the first credential with the id, in stored order.
Result<std::size_t> position_of(const Vault& vault, const Uuid& id) {
  const auto& list = vault.credentials;
  const auto found = std::find_if(list.begin(), list.end(), [&](const Credential& c) { return c.id == id; });
  if (found == list.end()) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  // An index rather than an iterator, because callers still need the place after the list has
  // changed, for instance to put a deleted record back.
  return static_cast<std::size_t>(found - list.begin());
}

// The data a valid update would store, or NoChangesDetected when it equals what is stored.
struct UpdatedFields {
  // The update helpers only compute this value; the vault stays untouched until
  // `update_credential` swaps the finished credential in. An error from a helper therefore needs
  // no rollback.
  SecretString name;
  CredentialData data;
  bool favorite = false;
};

Result<UpdatedFields> web_update(const WebCredentialUpdate& request, const Credential& stored, const Vault& vault,
                                 RandomSource& random, const UtcInstant& now) {
  const auto& current = std::get<WebCredentialData>(stored.data);
  // Trimmed before the check, unlike in `create_credential`: blanks around a url do not count
  // toward its limit here.
  SecretString name = trimmed(request.name);
  SecretString url = trimmed(request.url);
  SecretString username = trimmed(request.username);
  SecretString description = trimmed(request.description);
  if (auto valid = validate_web_fields(name.view(), url.view(), username.view(), description.view()); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  // Only a replacement password is judged. Keeping the stored one skips the check, so a web
  // credential can be edited even if its old password would not pass it.
  const bool new_password = request.password && !request.password->empty();
  if (new_password) {
    if (auto valid = validate_credential_password(request.password->view()); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
  }
  // Resolved before the comparison below, so that an unknown folder is reported as such, and so
  // that different spellings of one id compare as the same folder.
  auto folder = resolve_folder_id(vault.folders, view_of(request.folder_id));
  if (!folder) return std::unexpected(std::move(folder.error()));

  // Typing the stored password again is not a change: it adds no history entry and, with the other
  // fields equal, ends in NoChangesDetected.
  const bool password_changed = new_password && request.password->view() != current.password.view();
  if (name == stored.name && url == current.url && username == current.username &&
      description == current.description && *folder == current.folder_id && request.favorite == stored.favorite &&
      !password_changed) {
    return std::unexpected(AppError(AppErrorKind::NoChangesDetected));
  }

  std::vector<PasswordHistoryEntry> history = current.password_history;
  if (password_changed) {
    // The history receives the outgoing password, dated with the moment it was replaced. New
    // entries go to the end, so the oldest stand first.
    history.push_back(PasswordHistoryEntry::create(random, current.password, now));
    if (history.size() > PASSWORD_HISTORY_LIMIT) {
      // Drops entries from the front until the limit is met. With the history already full, the
      // push makes it one too long and the single oldest entry goes; a stored history that was
      // longer still is cut down in the same step.
      history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(PASSWORD_HISTORY_LIMIT));
    }
  }
  // The moves must come after the comparison above, which still reads these texts. The password is
  // copied, because both the request and the stored credential are read-only here.
  WebCredentialData data{std::move(url), std::move(username), password_changed ? *request.password : current.password,
                         std::move(history), std::move(description), *folder};
  return UpdatedFields{std::move(name), std::move(data), request.favorite};
}

// Needs no vault, random source or clock: a card has no folder, and its replaced secrets are not
// kept in a history.
Result<UpdatedFields> bank_card_update(const BankCardUpdate& request, const Credential& stored) {
  const auto& current = std::get<BankCardData>(stored.data);
  // These are references into the request or the stored card, not copies. Both must stay in place
  // until the data is built at the end.
  const SecretString& card_number = effective(request.card_number, current.card_number);
  const SecretString& cvv = effective(request.cvv, current.cvv);
  const SecretString& pin = effective(request.pin, current.pin);
  // Secrets kept from the stored card are judged again: a card the rules no longer accept must be
  // corrected before anything else of it can change.
  if (auto valid = validate_bank_card(request.name.view(), request.cardholder_name.view(), card_number.view(),
                                      request.expiration.view(), cvv.view(), pin.view());
      !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  SecretString name = trimmed(request.name);
  SecretString cardholder_name = trimmed(request.cardholder_name);
  SecretString expiration = trimmed(request.expiration);
  // The number is compared as text, blanks included. Sending "1234 5678 9012" where "123456789012"
  // is stored counts as a change, although both hold the same digits.
  if (name == stored.name && cardholder_name == current.cardholder_name && expiration == current.expiration &&
      card_number == current.card_number && cvv == current.cvv && pin == current.pin &&
      request.favorite == stored.favorite) {
    return std::unexpected(AppError(AppErrorKind::NoChangesDetected));
  }
  BankCardData data{std::move(cardholder_name), card_number, std::move(expiration), cvv, pin};
  return UpdatedFields{std::move(name), std::move(data), request.favorite};
}

Result<UpdatedFields> secure_note_update(const SecureNoteUpdate& request, const Credential& stored, const Vault& vault) {
  const auto& current = std::get<SecureNoteData>(stored.data);
  // Checks the text as received. The validator trims the name for its own count, so the outcome
  // matches the trimmed name stored below; the content is judged, compared and stored with its
  // blanks.
  if (auto valid = validate_secure_note(request.name.view(), request.content.view()); !valid) {
    return std::unexpected(std::move(valid.error()));
  }
  auto folder = resolve_folder_id(vault.folders, view_of(request.folder_id));
  if (!folder) return std::unexpected(std::move(folder.error()));
  SecretString name = trimmed(request.name);
  if (name == stored.name && request.content == current.content && *folder == current.folder_id &&
      request.favorite == stored.favorite) {
    return std::unexpected(AppError(AppErrorKind::NoChangesDetected));
  }
  return UpdatedFields{std::move(name), SecureNoteData{request.content, *folder}, request.favorite};
}

}  // namespace

Result<std::vector<CredentialOverview>> VaultService::list_credentials() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  const auto& credentials = lock->session().vault.credentials;
  std::vector<CredentialOverview> overviews;
  overviews.reserve(credentials.size());
  // Read once for the whole list, so two credentials created at the same instant cannot differ in
  // being recent within one answer.
  const UtcInstant now = now_utc();
  for (const Credential& credential : credentials) overviews.push_back(summarize_credential(credential, now));
  return overviews;
}

// Builds and checks the whole credential first, then appends it, saves, and takes it off again if
// the save fails. The session lock is held from before the folder lookup until the return, so the
// folder found is still there when the credential is stored.
Result<CredentialOverview> VaultService::create_credential(const CreateCredentialInput& input) {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  RandomSource& random = *ports_.random;
  const UtcClock& clock = *ports_.utc_clock;

  // Judged as received, so a blank that pushes a field over its limit refuses it here, although the
  // stored text would be trimmed.
  std::optional<Credential> made;
  if (const auto* web = std::get_if<WebCredentialInput>(&input)) {
    if (auto valid = validate_web_fields(web->name.view(), web->url.view(), web->username.view(),
                                         web->description.view());
        !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    // The password goes to storage exactly as received, while the other texts of a web credential
    // are trimmed on their way in. Blanks at either end may be part of a password.
    if (auto valid = validate_credential_password(web->password.view()); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    auto folder = resolve_folder_id(vault.folders, view_of(web->folder_id));
    if (!folder) return std::unexpected(std::move(folder.error()));
    made = Credential::new_web(random, clock, trimmed(web->name), trimmed(web->url), trimmed(web->username),
                               web->password, trimmed(web->description), *folder, web->favorite);
  } else if (const auto* card = std::get_if<BankCardInput>(&input)) {
    if (auto valid = validate_bank_card(card->name.view(), card->cardholder_name.view(), card->card_number.view(),
                                        card->expiration.view(), card->cvv.view(), card->pin.view());
        !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    // The number keeps the blanks it was typed with; only its check and its mask ignore them.
    made = Credential::new_bank_card(random, clock, trimmed(card->name), trimmed(card->cardholder_name),
                                     card->card_number, trimmed(card->expiration), card->cvv, card->pin,
                                     card->favorite);
  } else {
    const auto& note = std::get<SecureNoteInput>(input);
    if (auto valid = validate_secure_note(note.name.view(), note.content.view()); !valid) {
      return std::unexpected(std::move(valid.error()));
    }
    auto folder = resolve_folder_id(vault.folders, view_of(note.folder_id));
    if (!folder) return std::unexpected(std::move(folder.error()));
    made = Credential::new_secure_note(random, clock, trimmed(note.name), note.content, *folder, note.favorite);
  }
  // Summarized while `made` still holds its value, since it is moved into the vault below. The
  // overview copies its texts and does not depend on the list.
  CredentialOverview overview = summarize_credential(*made, clock);

  // The clock is read before anything changes, so nothing that can throw runs mid-change.
  const UtcInstant now = now_utc();
  const UtcInstant previous_updated_at = vault.updated_at;
  vault.credentials.push_back(std::move(*made));
  vault.updated_at = now;
  // The new credential is still the last one because the lock has not been released, so `pop_back`
  // removes exactly it. With the vault's date restored too, memory is back to what it was before
  // the call.
  if (auto saved = persist_session(lock->session()); !saved) {
    vault.credentials.pop_back();
    vault.updated_at = previous_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return overview;
}

// Finds the credential, lets the helper for its kind compute the new fields, then swaps the whole
// record and saves. Errors come in this order: bad id, session not available, unknown id, wrong
// kind, then whatever the helper refuses. All of these leave the vault unchanged.
Result<CredentialOverview> VaultService::update_credential(const UpdateCredentialInput& input) {
  const std::string& id_text = std::visit([](const auto& request) -> const std::string& { return request.credential_id; },
                                          input);
  auto id = parse_credential_id(id_text);
  if (!id) return std::unexpected(std::move(id.error()));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  auto position = position_of(vault, *id);
  if (!position) return std::unexpected(std::move(position.error()));
  const Credential& stored = vault.credentials[*position];
  // The cast relies on the variant's alternatives standing in the order of CredentialKind;
  // reordering either one breaks it. The check must come before the helpers, which use `std::get`
  // on the stored data and would throw for another kind.
  if (static_cast<CredentialKind>(input.index()) != stored.kind()) {
    return std::unexpected(AppError(AppErrorKind::CredentialTypeMismatch));
  }

  // One reading of the clock dates the replaced password, the credential and the vault alike.
  const UtcInstant now = now_utc();
  Result<UpdatedFields> fields =
      std::holds_alternative<WebCredentialUpdate>(input)
          ? web_update(std::get<WebCredentialUpdate>(input), stored, vault, *ports_.random, now)
      : std::holds_alternative<BankCardUpdate>(input) ? bank_card_update(std::get<BankCardUpdate>(input), stored)
                                                      : secure_note_update(std::get<SecureNoteUpdate>(input), stored, vault);
  if (!fields) return std::unexpected(std::move(fields.error()));

  // The id and the creation time carry over from the old record, and only the update time is new.
  // `stored` refers into the list, so these must be read before the exchange below puts the new
  // value in its place.
  Credential updated{stored.id, std::move(fields->name), std::move(fields->data), fields->favorite, stored.created_at,
                     now};
  // Swapping in place keeps the credential's position, so an edit does not reorder the list. The
  // old record comes back whole and is what a failed save restores, password history included.
  Credential previous = std::exchange(vault.credentials[*position], std::move(updated));
  const UtcInstant previous_updated_at = vault.updated_at;
  vault.updated_at = now;
  if (auto saved = persist_session(lock->session()); !saved) {
    vault.credentials[*position] = std::move(previous);
    vault.updated_at = previous_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  // Summarizes what now stands in the vault, since `updated` has been moved from.
  return summarize_credential(vault.credentials[*position], *ports_.utc_clock);
}

Result<CredentialOverview> VaultService::clone_credential(std::string_view credential_id) {
  auto id = parse_credential_id(credential_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  auto position = position_of(vault, *id);
  if (!position) return std::unexpected(std::move(position.error()));

  // The source is only read, and the copy is a separate value before the list grows. That matters
  // because `push_back` may move the list's storage and leave references into it dangling.
  Credential copy = Credential::duplicate(*ports_.random, *ports_.utc_clock, vault.credentials[*position]);
  // The answer describes the copy, not the credential it was made from, and must be taken before
  // the copy is moved into the list.
  CredentialOverview overview = summarize_credential(copy, *ports_.utc_clock);
  const UtcInstant now = now_utc();
  const UtcInstant previous_updated_at = vault.updated_at;
  vault.credentials.push_back(std::move(copy));
  vault.updated_at = now;
  // Same undo as in `create_credential`: the copy is the last element, so taking it off and
  // restoring the date is enough.
  if (auto saved = persist_session(lock->session()); !saved) {
    vault.credentials.pop_back();
    vault.updated_at = previous_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return overview;
}

// Takes the record out of the list but keeps it in `removed` until the save has succeeded. A
// failed save can then put it back at its old index, so the stored order survives as well.
Result<Uuid> VaultService::delete_credential(std::string_view credential_id) {
  auto id = parse_credential_id(credential_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  auto position = position_of(vault, *id);
  if (!position) return std::unexpected(std::move(position.error()));

  // Read before the record is taken out: if the clock reading throws, the list is still complete.
  const UtcInstant now = now_utc();
  const auto at = vault.credentials.begin() + static_cast<std::ptrdiff_t>(*position);
  // Moved out first because `erase` destroys the element. The iterator is invalid after the erase,
  // which is why the undo below works out a fresh one from the index.
  Credential removed = std::move(*at);
  vault.credentials.erase(at);
  const UtcInstant previous_updated_at = vault.updated_at;
  vault.updated_at = now;
  if (auto saved = persist_session(lock->session()); !saved) {
    // The list only shrank, so putting the record back needs no new memory and cannot fail.
    vault.credentials.insert(vault.credentials.begin() + static_cast<std::ptrdiff_t>(*position), std::move(removed));
    vault.updated_at = previous_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return removed.id;  // `removed` is wiped with its history when it goes out of scope
}

Result<CredentialOverview> VaultService::set_credential_favorite(std::string_view credential_id, bool favorite) {
  auto id = parse_credential_id(credential_id);
  if (!id) return std::unexpected(std::move(id.error()));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  Vault& vault = lock->session().vault;
  auto position = position_of(vault, *id);
  if (!position) return std::unexpected(std::move(position.error()));
  Credential& credential = vault.credentials[*position];
  // Asking for the state already held is a success, not NoChangesDetected as in an update. It
  // saves nothing and leaves both update times alone.
  if (credential.favorite == favorite) return summarize_credential(credential, *ports_.utc_clock);

  // Three values change, so three are kept for the undo. The list is not resized here, so the
  // `credential` reference stays valid through the save and the rollback.
  const bool previous_favorite = credential.favorite;
  const UtcInstant previous_credential_updated_at = credential.updated_at;
  const UtcInstant previous_vault_updated_at = vault.updated_at;
  // Read before the first assignment, so an exception from the clock cannot leave the flag changed
  // without a save.
  const UtcInstant now = now_utc();
  credential.favorite = favorite;
  credential.updated_at = now;
  vault.updated_at = now;
  if (auto saved = persist_session(lock->session()); !saved) {
    credential.favorite = previous_favorite;
    credential.updated_at = previous_credential_updated_at;
    vault.updated_at = previous_vault_updated_at;
    return std::unexpected(std::move(saved.error()));
  }
  return summarize_credential(credential, *ports_.utc_clock);
}

}  // namespace quillora
