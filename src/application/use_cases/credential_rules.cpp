/*
 * Judges credential fields in a fixed order and answers the first failure through `refuse`, so a
 * later sentence appears only when the earlier checks passed. Free text is measured in scalar
 * values, while card numbers, security codes and PINs go through a digit check measured in bytes.
 * Folder resolution stands apart, since it needs the vault's folders. The filters and the mask
 * build new SecretStrings and leave their input as it was.
 */
#include "application/use_cases/credential_rules.hpp"

#include <algorithm>

#include "support/unicode_text.hpp"

namespace quillora {
namespace {

// The page shows these sentences as they stand; they are part of the command contract.
constexpr std::string_view kInvalidWebName = "El nombre de la credencial no es válido.";
constexpr std::string_view kWebFieldTooLong = "Uno de los campos excede la longitud permitida.";
constexpr std::string_view kWebDescriptionTooLong = "La descripción excede la longitud permitida.";
constexpr std::string_view kInvalidWebPassword = "La contraseña de la credencial no es válida.";
constexpr std::string_view kInvalidCardMainData = "Los datos principales de la tarjeta no son válidos.";
constexpr std::string_view kInvalidCardNumber = "El número de tarjeta no es válido.";
constexpr std::string_view kInvalidCardExpiration = "La fecha de expiración debe usar el formato MM/AA.";
constexpr std::string_view kInvalidCardCvv = "El CVV no es válido.";
constexpr std::string_view kInvalidCardPin = "El NIP no es válido.";  // "NIP", as the page words it
constexpr std::string_view kInvalidNoteName = "El nombre de la nota segura no es válido.";
constexpr std::string_view kInvalidNoteContent = "El contenido de la nota segura no es válido.";

constexpr std::string_view kMaskPrefix = "**** **** **** ";
constexpr std::size_t kMaskedDigits = 4;

std::unexpected<AppError> refuse(std::string_view text) {
  return std::unexpected(AppError::invalid_credential(std::string(text)));
}

bool is_ascii_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// True for an empty text, so it is the minimum in `digits_within` that refuses an empty code or
// PIN.
bool all_ascii_digits(std::string_view text) noexcept { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

bool length_within(std::string_view text, std::size_t min, std::size_t max) noexcept {
  // A name of 120 two-byte letters takes 240 bytes but counts as 120, and so still fits a limit of
  // 120.
  const std::size_t length = unicode::count_scalar_values(text);
  return length >= min && length <= max;
}

bool trimmed_length_within(std::string_view text, std::size_t min, std::size_t max) noexcept {
  return length_within(unicode::trim_white_space(text), min, max);
}

// Counted in bytes: every accepted character is an ASCII digit, so bytes and characters agree.
bool digits_within(std::string_view text, std::size_t min, std::size_t max) noexcept {
  return text.size() >= min && text.size() <= max && all_ascii_digits(text);
}

bool is_valid_expiration(std::string_view expiration) noexcept {
  const std::string_view text = unicode::trim_white_space(expiration);
  // The size is tested first, which keeps the fixed indexes below in range. "7/29" is too short
  // and "07/2029" too long, so both stop here.
  if (text.size() != 5 || text[2] != '/') return false;
  if (!is_ascii_digit(text[0]) || !is_ascii_digit(text[1]) || !is_ascii_digit(text[3]) || !is_ascii_digit(text[4])) {
    return false;
  }
  // "07/29" gives 0 * 10 + 7 = 7 and passes; "00/29" and "13/29" fall outside 1 to 12.
  const int month = (text[0] - '0') * 10 + (text[1] - '0');
  return month >= 1 && month <= 12;
}

}  // namespace

Result<void> validate_web_fields(std::string_view name, std::string_view url, std::string_view username,
                                 std::string_view description) {
  // The minimum of 1 applies after trimming, so a name made of blanks only is refused.
  if (!trimmed_length_within(name, 1, kCredentialNameMaxLength)) return refuse(kInvalidWebName);
  if (!length_within(url, 0, kWebUrlMaxLength) || !length_within(username, 0, kWebUsernameMaxLength)) {
    return refuse(kWebFieldTooLong);
  }
  if (!length_within(description, 0, kWebDescriptionMaxLength)) return refuse(kWebDescriptionTooLong);
  return {};
}

Result<void> validate_credential_password(std::string_view password) {
  if (!length_within(password, 1, kCredentialPasswordMaxLength)) return refuse(kInvalidWebPassword);
  return {};
}

Result<void> validate_bank_card(std::string_view name, std::string_view cardholder_name, std::string_view card_number,
                                std::string_view expiration, std::string_view cvv, std::string_view pin) {
  if (!trimmed_length_within(name, 1, kCredentialNameMaxLength) ||
      !trimmed_length_within(cardholder_name, 1, kCardholderNameMaxLength)) {
    return refuse(kInvalidCardMainData);
  }
  // The stripped copy is a temporary that lives until the whole condition has been evaluated, long
  // enough for the view into it. "1234 5678 9012" is judged as 12 digits and just meets the
  // minimum.
  if (!digits_within(remove_whitespace(card_number).view(), kCardNumberMinDigits, kCardNumberMaxDigits)) {
    return refuse(kInvalidCardNumber);
  }
  if (!is_valid_expiration(expiration)) return refuse(kInvalidCardExpiration);
  if (!digits_within(cvv, 3, 4)) return refuse(kInvalidCardCvv);
  if (!digits_within(pin, 1, kPinMaxDigits)) return refuse(kInvalidCardPin);
  return {};
}

Result<void> validate_secure_note(std::string_view name, std::string_view content) {
  if (!trimmed_length_within(name, 1, kCredentialNameMaxLength)) return refuse(kInvalidNoteName);
  if (!length_within(content, 1, kSecureNoteContentMaxLength)) return refuse(kInvalidNoteContent);
  return {};
}

Result<std::optional<Uuid>> resolve_folder_id(std::span<const VaultFolder> folders,
                                              std::optional<std::string_view> folder_id) {
  // Success with an empty optional means no folder. The error is kept for a text that names
  // something but matches no folder.
  if (!folder_id) return std::optional<Uuid>();
  const std::string_view text = unicode::trim_white_space(*folder_id);
  if (text.empty()) return std::optional<Uuid>();
  const std::optional<Uuid> id = Uuid::parse(text);
  if (!id) return std::unexpected(AppError(AppErrorKind::FolderNotFound));
  const auto found = std::find_if(folders.begin(), folders.end(), [&](const VaultFolder& f) { return f.id == *id; });
  if (found == folders.end()) return std::unexpected(AppError(AppErrorKind::FolderNotFound));
  return std::optional<Uuid>(found->id);
}

SecretString remove_whitespace(std::string_view text) {
  SecretString kept;
  // Dropping characters can only shorten the text, so this one reservation holds the whole result.
  kept.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    // `next_scalar_value` moves `offset` past the character it decodes, so the bytes from `start`
    // to `offset` are that character, and a multi-byte one is kept or dropped whole.
    if (!unicode::is_white_space(unicode::next_scalar_value(text, offset))) {
      kept.append(text.substr(start, offset - start));
    }
  }
  return kept;
}

SecretString digits_only(std::string_view text) {
  SecretString digits;
  digits.reserve(text.size());
  // A byte in "0".."9" is always a whole character in UTF-8: lead and trail bytes are all above 0x7F.
  for (char c : text) {
    if (is_ascii_digit(c)) digits.push_back(c);
  }
  return digits;
}

SecretString mask_card_number(std::string_view card_number) {
  // The last four digits, found from the end so no copy of the whole number is made.
  char last[kMaskedDigits];
  std::size_t found = 0;
  for (std::size_t i = card_number.size(); i > 0 && found < kMaskedDigits; --i) {
    // Filled from the back: the first digit found goes to index 3, the next to index 2, and
    // separators are skipped. For a number of only "12" the array is filled at 2 and 3 with
    // `found` at 2, so the view below starts at 4 - 2 = 2 and the unset slots are not read.
    if (is_ascii_digit(card_number[i - 1])) last[kMaskedDigits - ++found] = card_number[i - 1];
  }
  SecretString mask;
  mask.reserve(kMaskPrefix.size() + kMaskedDigits);
  mask.append(kMaskPrefix);
  mask.append(std::string_view(last + (kMaskedDigits - found), found));
  // The array holds plain digits on the stack. The mask has its own copy by now, so the wipe must
  // stay after the append.
  wipe(last, sizeof last);
  return mask;
}

}  // namespace quillora
