#pragma once
// CredentialOverview: one credential without any secret, as the credential and history use cases
// answer it and the command layer sends it to the page.
//
// An overview never carries a password, a history password, the full card number, the security
// code, the PIN, the content of a note or the credential's times. Its texts are copies of the stored
// ones (credential texts, so they stay SecretStrings and are wiped on release). Stored credentials
// are not judged again here: an overview is built from whatever the vault holds.
//
// Thread safety: plain values; summarize_credential is pure apart from its one clock reading.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"
#include "support/clocks.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// Every credential belongs to the one user of the vault.
inline constexpr std::string_view kCredentialOwnerLabel = "Solo tú";

// A credential counts as recent for this long after its creation, bounds included.
inline constexpr std::int64_t kRecentCredentialSeconds = 604'800;

struct WebCredentialOverview {
  SecretString url;
  SecretString username;
  SecretString description;
  std::optional<Uuid> folder_id;
  std::uint64_t password_history_count = 0;

  friend bool operator==(const WebCredentialOverview&, const WebCredentialOverview&) = default;
};

struct BankCardOverview {
  SecretString cardholder_name;
  SecretString masked_card_number;  // mask_card_number of the stored number
  SecretString expiration;

  friend bool operator==(const BankCardOverview&, const BankCardOverview&) = default;
};

struct SecureNoteOverview {
  std::optional<Uuid> folder_id;

  friend bool operator==(const SecureNoteOverview&, const SecureNoteOverview&) = default;
};

// The details of each kind, in the order of CredentialKind, so the kind and the details always agree.
using CredentialOverviewDetails = std::variant<WebCredentialOverview, BankCardOverview, SecureNoteOverview>;

struct CredentialOverview {
  Uuid id;
  SecretString name;  // as stored
  std::string_view owner_label = kCredentialOwnerLabel;
  bool is_favorite = false;
  bool is_recent = false;
  CredentialOverviewDetails details;

  CredentialKind kind() const noexcept { return static_cast<CredentialKind>(details.index()); }

  friend bool operator==(const CredentialOverview&, const CredentialOverview&) = default;
};

// Whether a credential created at `created_at` is recent at `now`: at most 604,800 s exactly, to the
// nanosecond, before now. A creation time after now (a clock set back) counts as recent.
bool is_recent_credential(const UtcInstant& created_at, const UtcInstant& now) noexcept;

// The overview of one credential; reads the clock once, for is_recent. Throws only what
// UtcInstant::now throws for a clock before 1970 (a fatal job error).
CredentialOverview summarize_credential(const Credential& credential, const UtcClock& clock);

}  // namespace quillora
