#pragma once
// Random passwords from up to four groups of characters. Needs no vault and keeps nothing.
//
// Thread safety: implementations hold no state; any number of generations may run at once, and none
// takes or needs the session lock. Draws from the operating system's random source, which may block
// briefly at boot; a failing random source throws RandomSourceFailure (a fatal error of the job),
// never an AppError.

#include <cstdint>
#include <string_view>

#include "domain/app_error.hpp"
#include "support/secret_memory.hpp"

namespace quillora {

inline constexpr std::uint64_t kMaxGeneratedPasswordLength = 60;
inline constexpr std::string_view kGeneratorLengthRefusal = "La longitud debe estar entre 0 y 60 caracteres.";
inline constexpr std::string_view kGeneratorNoGroupRefusal = "Selecciona al menos un grupo de caracteres.";

struct PasswordGeneratorOptions {
  std::uint64_t length = 0;  // in characters; every character is ASCII, so also in bytes
  bool include_uppercase = false;
  bool include_lowercase = false;
  bool include_numbers = false;
  bool include_symbols = false;
};

class PasswordGenerator {
 public:
  virtual ~PasswordGenerator() = default;

  // A password of `options.length` characters drawn uniformly from the chosen groups, holding one
  // character of each chosen group when the length allows. Length 0 answers the empty text whatever
  // the flags say. InvalidPasswordGenerator with kGeneratorLengthRefusal when the length is above 60,
  // with kGeneratorNoGroupRefusal when no group is chosen.
  virtual Result<SecretString> generate(const PasswordGeneratorOptions& options) const = 0;
};

}  // namespace quillora
