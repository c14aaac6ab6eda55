#pragma once
// This process's id as the mounted /proc names it.
//
// In a PID namespace of its own, with the /proc of the namespace it was started from (a container or
// sandbox started without a /proc of its own), getpid() answers an id of the inner namespace, which
// in /proc names another process: the program's children would be looked for among another
// process's (the outer init's, for the first process of a namespace), and the program would name that
// process as its own. /proc/self always leads to this process's own folder there.
//
// Thread safety: may be called from any thread at once. Never throws.

#include <sys/types.h>

namespace quillora {

// The id /proc gives this process, or getpid() where /proc cannot tell (not mounted).
pid_t own_process_id_in_proc() noexcept;

}  // namespace quillora
