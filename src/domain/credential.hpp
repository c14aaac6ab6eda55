#pragma once
// Credentials: a web login, a bank card or a secure note, with a name, a favourite flag and the
// times of creation and last change; a web login also keeps the passwords it had before.
//
// Every text of a credential is a SecretString, not only its secrets: the name, address, user name,
// description, cardholder name and expiry are wiped on release as well. Identifiers, folder
// identifiers, times and the favourite flag are plain values.
//
// The constructors check nothing (callers validate the texts first), take each text over without a
// copy, give a fresh version-4 identifier and set createdAt and updatedAt to one clock reading. They
// throw only RandomSourceFailure (a fatal job error) and what UtcInstant::now throws for a clock
// before 1970.
//
// Thread safety: plain values, used by one thread at a time (under the session lock in the service).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "domain/identifier.hpp"
#include "domain/utc_time.hpp"
#include "support/clocks.hpp"
#include "support/random_source.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// A web credential keeps at most this many replaced passwords, oldest first. The use cases that
// replace a password trim the list from the front; the records and their reader set no bound.
inline constexpr std::size_t PASSWORD_HISTORY_LIMIT = 5;

struct PasswordHistoryEntry {
  Uuid id;
  SecretString password;
  UtcInstant changed_at;  // when this password stopped being the current one

  // A fresh version-4 identifier with the given password and time (callers pass the current time).
  static PasswordHistoryEntry create(RandomSource& random, SecretString password, UtcInstant changed_at);

  friend bool operator==(const PasswordHistoryEntry&, const PasswordHistoryEntry&) = default;
};

struct WebCredentialData {
  SecretString url;
  SecretString username;
  SecretString password;
  std::vector<PasswordHistoryEntry> password_history;  // oldest first
  SecretString description;
  std::optional<Uuid> folder_id;

  friend bool operator==(const WebCredentialData&, const WebCredentialData&) = default;
};

struct BankCardData {
  SecretString cardholder_name;
  SecretString card_number;
  SecretString expiration;
  SecretString cvv;
  SecretString pin;

  friend bool operator==(const BankCardData&, const BankCardData&) = default;
};

struct SecureNoteData {
  SecretString content;
  std::optional<Uuid> folder_id;

  friend bool operator==(const SecureNoteData&, const SecureNoteData&) = default;
};

// The kind of a credential; the alternatives of CredentialData are in this order.
enum class CredentialKind : std::uint8_t { Web = 0, BankCard = 1, SecureNote = 2 };

using CredentialData = std::variant<WebCredentialData, BankCardData, SecureNoteData>;

inline CredentialKind kind_of(const CredentialData& data) noexcept { return static_cast<CredentialKind>(data.index()); }

// The stored tag of each kind: "web", "bankCard", "secureNote".
std::string_view credential_kind_tag(CredentialKind kind) noexcept;

struct Credential {
  Uuid id;
  SecretString name;
  CredentialData data;
  bool favorite = false;
  UtcInstant created_at;
  UtcInstant updated_at;

  CredentialKind kind() const noexcept { return kind_of(data); }

  // A web credential with an empty password history.
  static Credential new_web(RandomSource& random, const UtcClock& clock, SecretString name, SecretString url,
                            SecretString username, SecretString password, SecretString description,
                            std::optional<Uuid> folder_id, bool favorite);
  static Credential new_bank_card(RandomSource& random, const UtcClock& clock, SecretString name,
                                  SecretString cardholder_name, SecretString card_number, SecretString expiration,
                                  SecretString cvv, SecretString pin, bool favorite);
  static Credential new_secure_note(RandomSource& random, const UtcClock& clock, SecretString name,
                                    SecretString content, std::optional<Uuid> folder_id, bool favorite);

  // The copy that cloning makes: same kind, copies of the name and every text, the same folder and
  // favourite flag, but its own identifier and times, and no password history.
  static Credential duplicate(RandomSource& random, const UtcClock& clock, const Credential& source);

  friend bool operator==(const Credential&, const Credential&) = default;
};

}  // namespace quillora
