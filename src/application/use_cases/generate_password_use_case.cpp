/*
 * Screens the options before the generator port sees them and passes accepted ones on unchanged.
 */
#include "application/use_cases/generate_password_use_case.hpp"

#include <string>

namespace quillora {

Result<SecretString> generate_password_use_case(const PasswordGenerator& generator,
                                                const PasswordGeneratorOptions& options) {
  // Tested first, so a length of 61 with no group chosen gets the length refusal, not the group
  // one.
  if (options.length > kMaxGeneratedPasswordLength) {
    return std::unexpected(AppError::invalid_password_generator(std::string(kGeneratorLengthRefusal)));
  }
  const bool any_group =
      options.include_uppercase || options.include_lowercase || options.include_numbers || options.include_symbols;
  if (!any_group && options.length != 0) {
    return std::unexpected(AppError::invalid_password_generator(std::string(kGeneratorNoGroupRefusal)));
  }
  return generator.generate(options);
}

}  // namespace quillora
