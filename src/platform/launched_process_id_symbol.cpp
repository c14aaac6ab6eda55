// The program's own recvmsg, which every library of the program reaches before the C library's (the
// executable exports it): it stands in for WebKit's launcher when a process it started ends before
// saying its id (launched_process_id.hpp). Linked into the program alone, never into a library.

#include <dlfcn.h>

#include <cstring>

#include "platform/launched_process_id.hpp"

namespace {

// Whether `address`, a return address, lies in WebKitGTK's own library.
bool in_webkit(const void* address) {
  Dl_info info{};
  return ::dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, "libwebkit2gtk-") != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ssize_t recvmsg(int fd, msghdr* message, int flags) {
  return quillora::receive_message(fd, message, flags, __builtin_return_address(0), in_webkit);
}
