#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <link.h>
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

namespace {

constexpr std::string_view kNameLookupRefusal =
    "name-lookup refusal library, which keeps the web view's processes from looking up host names";

[[noreturn]] void refuse_name_lookup_refusal(const std::string& failure) {
  throw std::runtime_error("its " + std::string(kNameLookupRefusal) + ", " + failure);
}

}  // namespace

std::string name_lookup_refusal_library() {
  const std::string library = installed_program_file(QUILLORA_NAME_LOOKUP_REFUSAL_FILE, kNameLookupRefusal).string();
  check_name_lookup_refusal_loads(library);
  return library;
}

void check_name_lookup_refusal_loads(const std::string& library) {
  // Local: nothing this process calls reaches the library's functions while it is loaded here.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    refuse_name_lookup_refusal(std::string("cannot be loaded: ") + (why != nullptr ? why : library.c_str()));
  }
  // A handle's symbols include its dependencies': the C library's getaddrinfo would be found for
  // any library at all. The refusal's must be defined in the file itself.
  link_map* own = nullptr;
  link_map* definer = nullptr;
  Dl_info where{};
  void* const symbol = ::dlsym(handle, "getaddrinfo");
  const bool its_own = symbol != nullptr && ::dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 &&
                       ::dladdr1(symbol, &where, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) != 0 &&
                       definer == own;
  ::dlclose(handle);
  if (!its_own) refuse_name_lookup_refusal("cannot be loaded: " + library + " does not stand in for getaddrinfo");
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
