#pragma once
// The security audit command.
//
// Thread safety: each runs on the main thread inside the dispatcher; its work runs in one job on the
// blocking pool.

#include "interface/desktop/command_road.hpp"

namespace quillora::commands {

void run_security_audit(CommandRoad& call);

}  // namespace quillora::commands
