/*
 * Builds the secret-free summary of one credential by packing its texts end to end into one buffer
 * and noting where each ends. The variant of the credential's data picks which three details
 * follow the name; a secure note leaves them empty. The accessors of the class cut the texts back
 * out by those end offsets.
 */
#include "application/use_cases/credential_overview.hpp"

#include "application/use_cases/credential_rules.hpp"

namespace quillora {

void CredentialOverview::append_text(TextIndex index, std::string_view value) {
  texts_.append(value);
  // The end of one text is also the start of the next, so calls must follow index order: a 4-byte
  // name and a 10-byte url give ends 4 and 14, and the url is read from 4 to 14.
  ends_[index] = texts_.size();
}

bool is_recent_credential(const UtcInstant& created_at, const UtcInstant& now) noexcept {
  constexpr std::int64_t kLimitNanos = kRecentCredentialSeconds * 1'000'000'000;
  return now.nanoseconds_since(created_at) <= kLimitNanos;
}

CredentialOverview summarize_credential(const Credential& credential, const UtcClock& clock) {
  return summarize_credential(credential, UtcInstant::now(clock));
}

CredentialOverview summarize_credential(const Credential& credential, const UtcInstant& now) {
  CredentialOverview overview;
  overview.id_ = credential.id;
  overview.kind_ = credential.kind();
  overview.is_favorite_ = credential.favorite;
  overview.is_recent_ = is_recent_credential(credential.created_at, now);

  const std::string_view name = credential.name.view();
  std::array<std::string_view, 3> details{};
  // Declared outside the branches because `details` only views it and is still read after they
  // end.
  SecretString mask;
  if (const auto* web = std::get_if<WebCredentialData>(&credential.data)) {
    details = {web->url.view(), web->username.view(), web->description.view()};
    overview.folder_id_ = web->folder_id;
    overview.password_history_count_ = web->password_history.size();
  } else if (const auto* card = std::get_if<BankCardData>(&credential.data)) {
    mask = mask_card_number(card->card_number.view());
    details = {card->cardholder_name.view(), mask.view(), card->expiration.view()};
  } else {
    overview.folder_id_ = std::get<SecureNoteData>(credential.data).folder_id;
  }

  const std::size_t total = name.size() + details[0].size() + details[1].size() + details[2].size();
  if (total > 0) overview.texts_.reserve(total);
  overview.append_text(CredentialOverview::kName, name);
  overview.append_text(CredentialOverview::kFirst, details[0]);
  overview.append_text(CredentialOverview::kSecond, details[1]);
  overview.append_text(CredentialOverview::kThird, details[2]);
  return overview;
}

}  // namespace quillora
