#pragma once
// The enumerations that requests carry, and the tag that picks a credential request's kind.
//
// Each value's JSON text is its name, exact case; the name arrays list them in declaration order,
// which is also the order the failure texts list them in.
//
// Thread safety: pure functions.

#include <array>
#include <cstdint>
#include <string_view>

#include "interface/desktop/dto/request_failure.hpp"
#include "support/json/json_value.hpp"

namespace quillora::dto {

enum class BankSecretFieldRequest : std::uint8_t { Cvv, Pin };
enum class AppLanguageDto : std::uint8_t { Es, En };
enum class AppThemeDto : std::uint8_t { Light, Dark, System };
enum class DuplicateStrategyRequest : std::uint8_t { Skip, Overwrite };
enum class CredentialRequestKind : std::uint8_t { Web, BankCard, SecureNote };

inline constexpr std::array<std::string_view, 2> kBankSecretFieldNames{"cvv", "pin"};
inline constexpr std::array<std::string_view, 2> kAppLanguageNames{"es", "en"};
inline constexpr std::array<std::string_view, 3> kAppThemeNames{"light", "dark", "system"};
inline constexpr std::array<std::string_view, 2> kDuplicateStrategyNames{"skip", "overwrite"};
inline constexpr std::array<std::string_view, 3> kCredentialKindNames{"web", "bankCard", "secureNote"};

// The value decoders: the exact text as a string, or a one-key object naming it with a null value
// (request_decoder.hpp, read_enumeration).
Decoded<BankSecretFieldRequest> read_bank_secret_field(json::Value& value);
Decoded<AppLanguageDto> read_app_language(json::Value& value);
Decoded<AppThemeDto> read_app_theme(json::Value& value);
Decoded<DuplicateStrategyRequest> read_duplicate_strategy(json::Value& value);

// The "type" tag of CreateCredentialRequest and UpdateCredentialRequest (the key "type" of the object
// form, element 0 of the array form): a string only, compared exactly. Another string: "unknown
// variant `x`, expected one of `web`, `bankCard`, `secureNote`"; another kind of value: "invalid
// type: ..., expected variant identifier".
Decoded<CredentialRequestKind> read_credential_request_kind(const json::Value& value);

constexpr std::string_view app_language_dto_text(AppLanguageDto value) noexcept {
  return kAppLanguageNames[static_cast<std::size_t>(value)];
}
constexpr std::string_view app_theme_dto_text(AppThemeDto value) noexcept {
  return kAppThemeNames[static_cast<std::size_t>(value)];
}

}  // namespace quillora::dto
