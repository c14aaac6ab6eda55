#pragma once
// The rules that decide whether a credential's fields may be stored, the two small text filters they
// use, the resolution of a folder reference given as text, and the card mask.
//
// Every rule is pure: no lock, no port, no clock. A validator only judges; it never changes or keeps
// its inputs, and which form is finally stored (trimmed or as received) is the caller's choice. Each
// validator answers the first failing check as InvalidCredential carrying a fixed Spanish sentence the
// page shows as is; resolve_folder_id answers FolderNotFound.
//
// Conventions of every rule: lengths count Unicode scalar values, never bytes, unless a rule says
// bytes; trimming removes characters of the White_Space property at both ends only; a digit is an
// ASCII digit "0" to "9" and nothing else.
//
// Thread safety: pure functions, callable from any thread at once.

#include <optional>
#include <span>
#include <string_view>

#include "domain/app_error.hpp"
#include "domain/identifier.hpp"
#include "domain/vault.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

// Limits, inclusive, in scalar values unless named in digits.
inline constexpr std::size_t kCredentialNameMaxLength = 120;
inline constexpr std::size_t kWebUrlMaxLength = 2048;
inline constexpr std::size_t kWebUsernameMaxLength = 2048;
inline constexpr std::size_t kWebDescriptionMaxLength = 4096;
inline constexpr std::size_t kCredentialPasswordMaxLength = 4096;
inline constexpr std::size_t kCardholderNameMaxLength = 2048;
inline constexpr std::size_t kCardNumberMinDigits = 12;
inline constexpr std::size_t kCardNumberMaxDigits = 32;
inline constexpr std::size_t kPinMaxDigits = 32;
inline constexpr std::size_t kSecureNoteContentMaxLength = 65536;

// Web credential: the trimmed name (1 to 120), then the url and the username as passed (at most 2048
// each, empty allowed), then the description as passed (at most 4096). Only the name is trimmed here:
// a caller that wants the other three judged trimmed passes them trimmed.
Result<void> validate_web_fields(std::string_view name, std::string_view url, std::string_view username,
                                 std::string_view description);

// A web password as passed, untrimmed: 1 to 4096 (a password of blanks only is accepted).
Result<void> validate_credential_password(std::string_view password);

// Bank card, in this order: the trimmed name (1 to 120) and cardholder name (1 to 2048); the card
// number without its white space, 12 to 32 digits; the trimmed expiration "MM/AA" with a month 01 to
// 12 (the year is any two digits, never compared with today); the security code as passed, 3 or 4
// digits; the PIN as passed, 1 to 32 digits. The code and PIN are not trimmed: a blank refuses them.
Result<void> validate_bank_card(std::string_view name, std::string_view cardholder_name, std::string_view card_number,
                                std::string_view expiration, std::string_view cvv, std::string_view pin);

// Secure note: the trimmed name (1 to 120), then the content as passed, 1 to 65536 (blanks only are
// accepted).
Result<void> validate_secure_note(std::string_view name, std::string_view content);

// The folder a web credential or secure note names. No text, or a text of white space only, names no
// folder. Otherwise the trimmed text must be an identifier text (any of its four forms) equal to the id
// of one of `folders`; anything else is FolderNotFound.
Result<std::optional<Uuid>> resolve_folder_id(std::span<const VaultFolder> folders,
                                              std::optional<std::string_view> folder_id);

// The text without its white-space characters, in order.
SecretString remove_whitespace(std::string_view text);

// The ASCII digits of the text, in order; every other character (other Unicode digits too) is dropped.
SecretString digits_only(std::string_view text);

// "**** **** **** " followed by the last four digits of the card number (all of them when it has
// fewer, possibly none). Always three masked groups, whatever the card's length. Never fails.
SecretString mask_card_number(std::string_view card_number);

}  // namespace quillora
