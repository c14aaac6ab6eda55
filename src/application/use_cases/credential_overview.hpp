#pragma once
// CredentialOverview: one credential without any secret, as the credential and history use cases
// answer it and the command layer sends it to the page.
//
// An overview never carries a password, a history password, the full card number, the security
// code, the PIN, the content of a note or the credential's times. Its texts are copies of the stored
// ones; being credential texts they live in one SecretString of the overview's own, wiped on release
// (one buffer rather than one per text keeps a list of thousands cheap to build). Stored credentials
// are not judged again here: an overview is built from whatever the vault holds.
//
// Thread safety: plain values; summarize_credential is pure apart from its one clock reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

class CredentialOverview {
 public:
  CredentialOverview() = default;

  CredentialKind kind() const noexcept { return kind_; }
  const Uuid& id() const noexcept { return id_; }
  std::string_view name() const noexcept { return text(kName); }  // as stored
  std::string_view owner_label() const noexcept { return kCredentialOwnerLabel; }
  bool is_favorite() const noexcept { return is_favorite_; }
  bool is_recent() const noexcept { return is_recent_; }

  // The details of the overview's kind; those of the other kinds are empty, none and zero.
  // Web credential:
  std::string_view url() const noexcept { return kind_text(CredentialKind::Web, kFirst); }
  std::string_view username() const noexcept { return kind_text(CredentialKind::Web, kSecond); }
  std::string_view description() const noexcept { return kind_text(CredentialKind::Web, kThird); }
  std::uint64_t password_history_count() const noexcept { return password_history_count_; }  // 0 to 5
  // Bank card:
  std::string_view cardholder_name() const noexcept { return kind_text(CredentialKind::BankCard, kFirst); }
  std::string_view masked_card_number() const noexcept { return kind_text(CredentialKind::BankCard, kSecond); }
  std::string_view expiration() const noexcept { return kind_text(CredentialKind::BankCard, kThird); }
  // Web credential and secure note:
  const std::optional<Uuid>& folder_id() const noexcept { return folder_id_; }

  friend bool operator==(const CredentialOverview&, const CredentialOverview&) = default;

 private:
  friend CredentialOverview summarize_credential(const Credential& credential, const UtcInstant& now);

  // Where each text ends in `texts_`: the name, then the three texts of the kind.
  enum TextIndex : std::size_t { kName, kFirst, kSecond, kThird, kTextCount };

  std::string_view text(TextIndex index) const noexcept {
    const std::size_t begin = index == kName ? 0 : ends_[index - 1];
    return texts_.view().substr(begin, ends_[index] - begin);
  }
  std::string_view kind_text(CredentialKind kind, TextIndex index) const noexcept {
    return kind_ == kind ? text(index) : std::string_view();
  }
  void append_text(TextIndex index, std::string_view value);

  Uuid id_;
  CredentialKind kind_ = CredentialKind::Web;
  bool is_favorite_ = false;
  bool is_recent_ = false;
  std::optional<Uuid> folder_id_;
  std::uint64_t password_history_count_ = 0;
  SecretString texts_;
  std::array<std::size_t, kTextCount> ends_{};
};

// Whether a credential created at `created_at` is recent at `now`: at most 604,800 s exactly, to the
// nanosecond, before now. A creation time after now (a clock set back) counts as recent.
bool is_recent_credential(const UtcInstant& created_at, const UtcInstant& now) noexcept;

// The overview of one credential; reads the clock once, for is_recent. Throws only what
// UtcInstant::now throws for a clock before 1970 (a fatal job error).
CredentialOverview summarize_credential(const Credential& credential, const UtcClock& clock);
// The same at a given instant, so that a whole list is judged against one reading.
CredentialOverview summarize_credential(const Credential& credential, const UtcInstant& now);

}  // namespace quillora
