#pragma once
// The process id of a WebKit process that ended before it could say it.
//
// WebKitGTK starts each of its processes (web, network) inside its sandbox, where the process has
// an id of its own namespace, so the process sends its id as seen from outside as its first message,
// on a socket of their own (one byte, with the sender's credentials). A process that ends before it
// has sent it (killed as it appears, or failing while it loads its libraries, which takes a tenth of
// a second or more) leaves the socket with nothing to read, and WebKit then ends the whole program
// (a fatal log on the short read), vault session and all, instead of reporting that the process
// ended. So this program's own `recvmsg` (launched_process_id_symbol.cpp, which every library of the
// program reaches before the C library's) answers exactly that read, once nothing can come on it,
// as if the process had sent the id of a process that has ended too: WebKit then opens its
// connection to the process, finds it closed, and reports the process ended, as for any crash.
//
// Thread safety: receive_message may be called from any thread at once, as recvmsg may.

#include <sys/socket.h>
#include <sys/types.h>

namespace quillora {

// Whether a call made from `caller` (a return address) was made by WebKit.
using MadeByWebKit = bool (*)(const void* caller);

// recvmsg(2) itself, except for the one read described above, made by WebKit (`made_by_webkit`,
// asked only then): a read of one byte with room for the sender's credentials, on a local packet
// socket that passes credentials, which finds the socket closed with nothing sent. That read
// answers one byte and the credentials of ended_process_placeholder() (with this program's user
// and group). When no placeholder can be made, the read answers as recvmsg did.
ssize_t receive_message(int fd, msghdr* message, int flags, const void* caller, MadeByWebKit made_by_webkit);

// A process that has ended and that this program never waits for, so that its id names no other
// process for as long as the program runs, and a signal sent to it reaches nothing: made once, on
// first use. 0 when it cannot be made.
pid_t ended_process_placeholder();

}  // namespace quillora
