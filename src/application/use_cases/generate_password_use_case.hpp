#pragma once
// The password generator's use case: checks the options, then asks the generator port.
// Needs no vault and takes no lock; may run on any thread.

#include "application/ports/password_generator.hpp"

namespace quillora {

// InvalidPasswordGenerator with kGeneratorLengthRefusal when the length is above 60, else with
// kGeneratorNoGroupRefusal when no group is chosen and the length is not 0; in both cases the port is
// not called. Otherwise the port's answer. A failing random source throws RandomSourceFailure.
Result<SecretString> generate_password_use_case(const PasswordGenerator& generator,
                                                const PasswordGeneratorOptions& options);

}  // namespace quillora
