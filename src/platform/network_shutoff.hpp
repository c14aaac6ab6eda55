#pragma once
// Keeps the windows' web context off the network. The pages need none: they come from the program's
// own scheme, served in this process, and reach the back end through the script message bridge. The
// content policy refuses the requests a page makes, but not what WebKit's network process does on a
// page's hint: a `preconnect` link opens a connection to whatever host it names, a way out for
// anything a script can read. So every connection the network process would open, whatever its
// scheme and host, is sent to a proxy that cannot answer.
// Thread safety: main thread only.

#include <webkit2/webkit2.h>

#include <cstdint>

namespace quillora {

// A TCP port on 127.0.0.1 that nothing answers on, kept so for as long as this object lives: its
// socket is bound and never listens, so a connection to it is refused at once, and no other socket
// of any program may bind the port while it is held (neither address nor port reuse lets one share
// it). A port merely believed to be free would not do: a program of the same user could listen on
// it later and receive every request as their proxy.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  // The port held. If the system gave no socket, port 1: below the first unprivileged port, so only
  // a privileged process can listen there.
  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 1;
};

// Sends every connection `context`'s network process opens, for every scheme and every host, to an
// HTTP proxy on 127.0.0.1:`port`. Takes effect for the network process started after it: call it
// before the first page loads.
void send_every_connection_to(WebKitWebContext* context, std::uint16_t port);

}  // namespace quillora
