#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/program_files.hpp"

namespace quillora {

ClosedLoopbackPort::ClosedLoopbackPort() {
  // No SO_REUSEADDR or SO_REUSEPORT: a second socket may share a port only when every socket on it
  // asked for the same reuse.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // any free port
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("Quillora could not hold a closed loopback port for the web view");
    if (fd >= 0) ::close(fd);
    return;
  }
  socket_ = fd;
  port_ = ntohs(address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
  if (socket_ >= 0) ::close(socket_);
}

std::string name_lookup_refusal_library() {
  return installed_program_file(QUILLORA_NAME_LOOKUP_REFUSAL_FILE,
                                "name-lookup refusal library, which keeps the web view's processes from "
                                "looking up host names")
      .string();
}

void preload_into_child_processes(const std::string& library) {
  if (library.find_first_of(": ") != std::string::npos) {
    throw std::runtime_error(
        "its name-lookup refusal library cannot be preloaded from a path with a colon or a space: " + library);
  }
  g_setenv("LD_PRELOAD", preload_list(library, g_getenv("LD_PRELOAD")).c_str(), TRUE);
}

std::string preload_list(std::string_view library, const char* users) {
  std::string list(library);
  // The loader takes colons and spaces alike between entries.
  if (users != nullptr && users[0] != '\0') list.append(":").append(users);
  return list;
}

}  // namespace quillora
