#include "application/use_cases/secret_access.hpp"

#include "application/use_cases/credential_rules.hpp"

namespace quillora {
namespace {

// " · " between the cardholder and the card mask: U+00B7 MIDDLE DOT between two blanks.
constexpr std::string_view kCardSubtitleSeparator = " \xC2\xB7 ";

SecretString subtitle_of(const Credential& credential) {
  if (const auto* web = std::get_if<WebCredentialData>(&credential.data)) {
    // Not trimmed: a user name of blanks is still a user name.
    return web->username.empty() ? web->url : web->username;
  }
  if (const auto* card = std::get_if<BankCardData>(&credential.data)) {
    const SecretString mask = mask_card_number(card->card_number.view());
    SecretString subtitle;
    subtitle.reserve(card->cardholder_name.size() + kCardSubtitleSeparator.size() + mask.size());
    subtitle.append(card->cardholder_name.view());
    subtitle.append(kCardSubtitleSeparator);
    subtitle.append(mask.view());
    return subtitle;
  }
  return SecretString(kSecureNoteSubtitle);
}

}  // namespace

std::vector<SpotlightEntry> build_spotlight_items(std::span<const Credential> credentials) {
  std::vector<SpotlightEntry> entries;
  entries.reserve(credentials.size());
  for (const Credential& credential : credentials) {
    entries.push_back(SpotlightEntry{credential.id, credential.kind(), credential.name, subtitle_of(credential)});
  }
  return entries;
}

}  // namespace quillora
