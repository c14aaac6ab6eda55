#pragma once
// The X display as the processes the program starts can reach it. Their name lookups are refused
// (network_shutoff.hpp), so a display named by a host name ("$(hostname):1", "server:0"), which the
// program itself opens, would be closed to each web process: it could not open the display and
// would end at once, again and again. So the program resolves the name itself, once, and names the
// display by the address it reached it at, for itself and every process after it. The X server then
// sees the same peer, and takes the same credentials (they are chosen by the peer's address, not by
// the name). The loopback's own names are left as they are: the refusal answers them itself.
//
// Thread safety: call while the process has one thread (it changes the environment).

#include <optional>
#include <string>

namespace quillora {

// What DISPLAY should say instead of `display` ("<address>:<display>.<screen>", "[<IPv6>]:..." for
// IPv6), when `display` names an X server over TCP by a host name and the program can reach it so;
// nothing when it names no host (":1", "unix:1"), an address, a loopback name, or a server the
// program cannot reach (then the toolkit fails to open it, and says so). Throws std::runtime_error
// when the display is reached at an address that its processes could not be given (an IPv6 address
// with a zone): those processes could not open it.
std::optional<std::string> display_by_address(const char* display);

// Names the display of DISPLAY by its address (display_by_address) in the environment, when it
// names one by a host name.
void name_display_by_address();

}  // namespace quillora
