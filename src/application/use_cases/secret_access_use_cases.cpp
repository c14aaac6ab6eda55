// The roads by which a secret leaves the vault: reveals, clipboard copies (each made after the
// session lock is released), the step-up check for card secrets, and the quick-access list.

#include "application/use_cases/credential_lookup.hpp"
#include "application/use_cases/vault_service.hpp"

namespace quillora {
namespace {

template <class Data, SecretString Data::*Field>
const SecretString* field_of(const Credential& credential) {
  const auto* data = std::get_if<Data>(&credential.data);
  return data == nullptr ? nullptr : &(data->*Field);
}

constexpr auto web_password = field_of<WebCredentialData, &WebCredentialData::password>;
constexpr auto web_username = field_of<WebCredentialData, &WebCredentialData::username>;
constexpr auto note_content = field_of<SecureNoteData, &SecureNoteData::content>;
constexpr auto card_holder = field_of<BankCardData, &BankCardData::cardholder_name>;
constexpr auto card_number = field_of<BankCardData, &BankCardData::card_number>;
constexpr auto card_expiration = field_of<BankCardData, &BankCardData::expiration>;

// What quick access copies: the password, the card number or the note, whatever the kind.
const SecretString* main_secret(const Credential& credential) {
  if (const auto* web = web_password(credential)) return web;
  if (const auto* number = card_number(credential)) return number;
  return note_content(credential);
}

}  // namespace

Result<VaultService::ClipboardCopy> VaultService::take_secret(std::string_view credential_id, SecretFieldOf field) {
  const auto id = Uuid::parse(credential_id);
  if (!id) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  const Vault& vault = lock->session().vault;
  const Credential* credential = find_credential(vault, *id);
  if (credential == nullptr) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  const SecretString* text = field(*credential);
  if (text == nullptr) return std::unexpected(AppError(AppErrorKind::CredentialTypeMismatch));
  return ClipboardCopy{*text, effective_clipboard_ttl(vault)};
}

Result<SecretString> VaultService::reveal_password(std::string_view credential_id) {
  auto taken = take_secret(credential_id, web_password);
  if (!taken) return std::unexpected(std::move(taken.error()));
  return std::move(taken->text);
}

Result<SecretString> VaultService::reveal_secure_note(std::string_view credential_id) {
  auto taken = take_secret(credential_id, note_content);
  if (!taken) return std::unexpected(std::move(taken.error()));
  return std::move(taken->text);
}

Result<void> VaultService::copy_credential_password(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, web_password); });
}

Result<void> VaultService::copy_credential_username(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, web_username); });
}

Result<void> VaultService::copy_secure_note(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, note_content); });
}

Result<void> VaultService::copy_bank_cardholder(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, card_holder); });
}

Result<void> VaultService::copy_bank_card_number(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, card_number); });
}

Result<void> VaultService::copy_bank_expiration(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, card_expiration); });
}

Result<void> VaultService::copy_spotlight_secret(std::string_view credential_id) {
  return send_to_clipboard([&] { return take_secret(credential_id, main_secret); });
}

Result<SecretString> VaultService::reveal_bank_secret(std::string_view credential_id, BankSecretField field,
                                                      std::optional<std::string_view> master_password) {
  return take_bank_secret(credential_id, field, master_password, kRevealBankSecretPrompt);
}

Result<void> VaultService::copy_bank_secret(std::string_view credential_id, BankSecretField field,
                                            std::optional<std::string_view> master_password) {
  return send_to_clipboard([&]() -> Result<ClipboardCopy> {
    auto secret = take_bank_secret(credential_id, field, master_password, kCopyBankSecretPrompt);
    if (!secret) return std::unexpected(std::move(secret.error()));
    // A security code or PIN stays on the clipboard for the shortest time, whatever the setting.
    return ClipboardCopy{std::move(*secret), ClipboardTtl{kBankSecretClipboardSeconds, 0}};
  });
}

Result<SecretString> VaultService::take_bank_secret(std::string_view credential_id, BankSecretField field,
                                                    std::optional<std::string_view> master_password,
                                                    std::string_view prompt) {
  const auto id = Uuid::parse(credential_id);
  if (!id) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  auto proven = copy_open_session_key();
  if (!proven) return std::unexpected(std::move(proven.error()));
  // The proof comes before the lookup, so an unproven caller cannot learn which cards exist.
  if (auto verified = verify_sensitive_action(*proven, master_password, prompt); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  auto lock = relock_same_session(proven->ended_before);
  if (!lock) return std::unexpected(std::move(lock.error()));
  const Credential* credential = find_credential(lock->session().vault, *id);
  if (credential == nullptr) return std::unexpected(AppError(AppErrorKind::CredentialNotFound));
  const auto* card = std::get_if<BankCardData>(&credential->data);
  if (card == nullptr) return std::unexpected(AppError(AppErrorKind::CredentialTypeMismatch));
  return field == BankSecretField::Cvv ? card->cvv : card->pin;
}

Result<void> VaultService::verify_sensitive_action(const SessionKeyCopy& session,
                                                   std::optional<std::string_view> master_password,
                                                   std::string_view prompt) {
  auto status = ports_.windows_hello->status();
  if (!status) return std::unexpected(std::move(status.error()));
  if (!master_password) {
    if (!status->enabled) return std::unexpected(AppError(AppErrorKind::SensitiveAuthenticationRequired));
    // A lock during the status query found no prompt to cancel: none is shown for its session.
    if (sessions_ended_.load() != session.ended_before) return std::unexpected(AppError(AppErrorKind::VaultLocked));
    return ports_.windows_hello->verify_user(prompt, still_wanted_for(session));
  }
  auto verified = [&] {
    OutsideWait waiting(*this);
    return ports_.cipher->verify_password(session.key, *master_password);
  }();
  if (!verified) return verified;
  if (!status->enabled) return {};
  // A master-password proof restarts the count of quick uses since the last one; when that refresh
  // fails the count would not restart, so the step-up fails with it. A session that ended during the
  // derivation may have been re-keyed, and its old key must not replace the new one.
  std::lock_guard material(material_mutex_);
  if (sessions_ended_.load() != session.ended_before) return std::unexpected(AppError(AppErrorKind::VaultLocked));
  return ports_.windows_hello->store_unlock_material(session.vault_id, session.key);
}

Result<void> VaultService::copy_generated_password(std::string_view password) {
  // Our own copy first: it is wiped on every path below, the refusals included.
  SecretString text(password);
  return send_to_clipboard([&]() -> Result<ClipboardCopy> {
    auto lock = lock_open_session();
    if (!lock) return std::unexpected(std::move(lock.error()));
    return ClipboardCopy{std::move(text), effective_clipboard_ttl(lock->session().vault)};
  });  // the session lock is released as the take returns, before the clipboard is touched
}

Result<std::vector<SpotlightEntry>> VaultService::list_spotlight_items() {
  auto lock = lock_open_session();
  if (!lock) return std::unexpected(std::move(lock.error()));
  return build_spotlight_items(lock->session().vault.credentials);
}

}  // namespace quillora
