/*
 * Maps enumeration names in JSON to C++ enum values. The value decoders share one template that
 * looks up the name's index and casts it, while the credential tag has its own lookup because it
 * takes a string and no object.
 */
#include "interface/desktop/dto/request_enums.hpp"

#include "interface/desktop/dto/request_decoder.hpp"

namespace quillora::dto {

namespace {

// The cast relies on the enumerators and `names` having the same order and count: "dark" is index
// 1 in kAppThemeNames, hence AppThemeDto::Dark. Reordering one side alone still compiles but
// yields wrong values.
template <class E, std::size_t N>
Decoded<E> read_enum(json::Value& value, const std::array<std::string_view, N>& names) {
  auto index = read_enumeration(value, names);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<E>(*index);
}

}  // namespace

Decoded<BankSecretFieldRequest> read_bank_secret_field(json::Value& value) {
  return read_enum<BankSecretFieldRequest>(value, kBankSecretFieldNames);
}

Decoded<AppLanguageDto> read_app_language(json::Value& value) {
  return read_enum<AppLanguageDto>(value, kAppLanguageNames);
}

Decoded<AppThemeDto> read_app_theme(json::Value& value) { return read_enum<AppThemeDto>(value, kAppThemeNames); }

Decoded<DuplicateStrategyRequest> read_duplicate_strategy(json::Value& value) {
  return read_enum<DuplicateStrategyRequest>(value, kDuplicateStrategyNames);
}

Decoded<CredentialRequestKind> read_credential_request_kind(const json::Value& value) {
  // Read through a const value, so the tag is compared in place and stays in the tree.
  const SecretString* tag = value.if_string();
  if (tag == nullptr) return std::unexpected(invalid_type(value, "variant identifier"));
  for (std::size_t i = 0; i < kCredentialKindNames.size(); ++i) {
    if (tag->view() == kCredentialKindNames[i]) return static_cast<CredentialRequestKind>(i);
  }
  return std::unexpected(unknown_variant(tag->view(), kCredentialKindNames));
}

}  // namespace quillora::dto
