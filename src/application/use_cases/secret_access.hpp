#pragma once
// The records of the roads by which a secret leaves the vault: which bank-card secret a request
// means, the prompts of the step-up check, and the quick-access entries that list every credential
// without its secrets.
//
// Thread safety: plain values and a pure function over the vault the caller holds (under the session
// lock).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "domain/credential.hpp"
#include "domain/identifier.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// The bank-card secrets that need a second proof of identity.
enum class BankSecretField : std::uint8_t { Cvv = 0, Pin = 1 };

// What the user is asked when the quick-unlock consent stands in for the master password.
inline constexpr std::string_view kRevealBankSecretPrompt = "Confirma tu identidad para revelar información bancaria";
inline constexpr std::string_view kCopyBankSecretPrompt = "Confirma tu identidad para copiar información bancaria";

// A secure note's quick-access subtitle, whatever the note holds.
inline constexpr std::string_view kSecureNoteSubtitle = "Nota segura";

// One quick-access entry. Never holds a password, a full card number, a security code, a PIN or note
// content; its texts are credential texts all the same (a user name, a cardholder), so they are
// SecretStrings.
struct SpotlightEntry {
  Uuid credential_id;
  CredentialKind kind = CredentialKind::Web;
  SecretString title;     // the credential's name as stored
  SecretString subtitle;  // web: the user name, else the url; card: "holder · **** **** **** 1234"

  friend bool operator==(const SpotlightEntry&, const SpotlightEntry&) = default;
};

// One entry per credential, in vault order, unfiltered and unsorted.
std::vector<SpotlightEntry> build_spotlight_items(std::span<const Credential> credentials);

}  // namespace quillora
