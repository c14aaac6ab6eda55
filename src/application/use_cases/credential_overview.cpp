#include "application/use_cases/credential_overview.hpp"

#include "application/use_cases/credential_rules.hpp"

namespace quillora {
namespace {

struct DetailsOf {
  CredentialOverviewDetails operator()(const WebCredentialData& web) const {
    return WebCredentialOverview{web.url, web.username, web.description, web.folder_id, web.password_history.size()};
  }
  CredentialOverviewDetails operator()(const BankCardData& card) const {
    return BankCardOverview{card.cardholder_name, mask_card_number(card.card_number.view()), card.expiration};
  }
  CredentialOverviewDetails operator()(const SecureNoteData& note) const { return SecureNoteOverview{note.folder_id}; }
};

}  // namespace

bool is_recent_credential(const UtcInstant& created_at, const UtcInstant& now) noexcept {
  constexpr std::int64_t kLimitNanos = kRecentCredentialSeconds * 1'000'000'000;
  return now.nanoseconds_since(created_at) <= kLimitNanos;
}

CredentialOverview summarize_credential(const Credential& credential, const UtcClock& clock) {
  const UtcInstant now = UtcInstant::now(clock);
  CredentialOverview overview;
  overview.id = credential.id;
  overview.name = credential.name;
  overview.is_favorite = credential.favorite;
  overview.is_recent = is_recent_credential(credential.created_at, now);
  overview.details = std::visit(DetailsOf{}, credential.data);
  return overview;
}

}  // namespace quillora
