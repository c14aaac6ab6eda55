/*
 * Builds new credentials of the three kinds and copies of existing ones. Each public constructor
 * packs its texts into the matching alternative of CredentialData and passes it to make, which
 * adds the identifier and the times. Duplicating goes through the same constructors, which is why
 * a copy gets an identity of its own.
 */
#include "domain/credential.hpp"

namespace quillora {
namespace {

// The shared last step of the three constructors. If the random source or the clock throws, the
// half-built credential is destroyed and the caller gets nothing.
Credential make(RandomSource& random, const UtcClock& clock, SecretString name, CredentialData data, bool favorite) {
  Credential credential;
  credential.id = Uuid::new_v4(random);
  credential.name = std::move(name);
  credential.data = std::move(data);
  credential.favorite = favorite;
  credential.created_at = UtcInstant::now(clock);
  credential.updated_at = credential.created_at;
  return credential;
}

}  // namespace

std::string_view credential_kind_tag(CredentialKind kind) noexcept {
  switch (kind) {
    case CredentialKind::Web: return "web";
    case CredentialKind::BankCard: return "bankCard";
    case CredentialKind::SecureNote: return "secureNote";
  }
  // Reached only for a value outside the three enumerators. The switch has no default, so
  // compilers can warn when a new kind lacks a case.
  return "web";
}

PasswordHistoryEntry PasswordHistoryEntry::create(RandomSource& random, SecretString password, UtcInstant changed_at) {
  return PasswordHistoryEntry{Uuid::new_v4(random), std::move(password), changed_at};
}

Credential Credential::new_web(RandomSource& random, const UtcClock& clock, SecretString name, SecretString url,
                               SecretString username, SecretString password, SecretString description,
                               std::optional<Uuid> folder_id, bool favorite) {
  // Filled by position: the empty braces are password_history. Neighbouring fields share the type
  // SecretString, so a swapped pair would still compile.
  WebCredentialData web{std::move(url), std::move(username), std::move(password), {}, std::move(description), folder_id};
  return make(random, clock, std::move(name), std::move(web), favorite);
}

Credential Credential::new_bank_card(RandomSource& random, const UtcClock& clock, SecretString name,
                                     SecretString cardholder_name, SecretString card_number, SecretString expiration,
                                     SecretString cvv, SecretString pin, bool favorite) {
  BankCardData card{std::move(cardholder_name), std::move(card_number), std::move(expiration), std::move(cvv),
                    std::move(pin)};
  return make(random, clock, std::move(name), std::move(card), favorite);
}

Credential Credential::new_secure_note(RandomSource& random, const UtcClock& clock, SecretString name,
                                       SecretString content, std::optional<Uuid> folder_id, bool favorite) {
  return make(random, clock, std::move(name), SecureNoteData{std::move(content), folder_id}, favorite);
}

// The source stays unchanged: its texts are passed as const values to by-value parameters, which
// copies them.
Credential Credential::duplicate(RandomSource& random, const UtcClock& clock, const Credential& source) {
  if (const auto* web = std::get_if<WebCredentialData>(&source.data)) {
    return new_web(random, clock, source.name, web->url, web->username, web->password, web->description,
                   web->folder_id, source.favorite);
  }
  if (const auto* card = std::get_if<BankCardData>(&source.data)) {
    return new_bank_card(random, clock, source.name, card->cardholder_name, card->card_number, card->expiration,
                         card->cvv, card->pin, source.favorite);
  }
  // After the two tests above a note is what remains; for another alternative std::get would throw
  // std::bad_variant_access, so a new kind needs its own branch before this line.
  const auto& note = std::get<SecureNoteData>(source.data);
  return new_secure_note(random, clock, source.name, note.content, note.folder_id, source.favorite);
}

}  // namespace quillora
