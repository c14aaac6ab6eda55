/*
 * Makes passwords and copies them, as two separate calls. Generating uses only the generator and
 * sends the password back in the answer; copying receives a password in its request and goes
 * through the vault service, without the unaffected_by_lock mark.
 */
#include "interface/desktop/commands/password_generator_commands.hpp"

#include "application/use_cases/generate_password_use_case.hpp"
#include "interface/desktop/dto/request_objects.hpp"

namespace quillora::commands {

// Works on the generator alone: no vault, no session lock.
void generate_password(CommandRoad& call) {
  auto request = call.take_request<dto::GeneratePasswordRequest>();
  if (!request) return;
  // The values are matched by position, so their order must follow the members of
  // PasswordGeneratorOptions; swapping two of the flags would still compile.
  const PasswordGeneratorOptions options{request->length, request->include_uppercase, request->include_lowercase,
                                         request->include_numbers, request->include_symbols};
  call.unaffected_by_lock();
  call.run_job([generator = call.state().password_generator, options] {
    return generate_password_use_case(*generator, options);
  }, [](dto::AnswerWriter& out, const SecretString& password) { dto::write_text(out, password.view()); });
}

}  // namespace quillora::commands

namespace quillora::commands {

void copy_generated_password(CommandRoad& call) {
  auto request = call.take_request<dto::CopyGeneratedPasswordRequest>();
  if (!request) return;
  call.run_job([service = call.state().vault_service, request = std::move(*request)] {
    return service->copy_generated_password(request.password.view());
  });
}

}  // namespace quillora::commands
