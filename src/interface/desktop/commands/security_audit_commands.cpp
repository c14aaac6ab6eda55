/*
 * Runs the security audit as one job marked as a vault read, and answers its result.
 */
#include "interface/desktop/commands/security_audit_commands.hpp"

namespace quillora::commands {

void run_security_audit(CommandRoad& call) {
  call.reads_the_vault();
  call.run_job([service = call.state().vault_service] { return service->run_security_audit(); },
               dto::write_security_audit_result);
}

}  // namespace quillora::commands
