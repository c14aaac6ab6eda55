#include "platform/launched_process_id.hpp"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace quillora {

namespace {

using Recvmsg = ssize_t (*)(int, msghdr*, int);

Recvmsg system_recvmsg() {
  // The definition after this program's own: the C library's, or a sanitizer's in front of it.
  static const auto function = reinterpret_cast<Recvmsg>(dlsym(RTLD_NEXT, "recvmsg"));
  return function;
}

int socket_option(int fd, int name) {
  int value = 0;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
}

// The shape of WebKit's read of a launched process's id, before the call.
bool reads_a_process_id(const msghdr* message, int flags) {
  return message != nullptr && (flags & MSG_PEEK) == 0 && message->msg_iovlen == 1 &&
         message->msg_iov != nullptr && message->msg_iov[0].iov_len == 1 && message->msg_control != nullptr &&
         message->msg_controllen >= CMSG_SPACE(sizeof(ucred));
}

// The socket such a read is made on: local, of packets, passing credentials.
bool is_process_id_socket(int fd) {
  return socket_option(fd, SO_DOMAIN) == AF_UNIX && socket_option(fd, SO_TYPE) == SOCK_SEQPACKET &&
         socket_option(fd, SO_PASSCRED) == 1;
}

}  // namespace

pid_t ended_process_placeholder() {
  static std::mutex mutex;
  static pid_t placeholder = 0;
  std::lock_guard lock(mutex);
  if (placeholder > 0) return placeholder;
  // The child does nothing but end, which is safe in a child of a process with threads. Its end is
  // awaited without taking it away (WNOWAIT): it stays as an ended process until this program ends.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  if (child < 0) return 0;
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  placeholder = child;
  return placeholder;
}

ssize_t receive_message(int fd, msghdr* message, int flags, const void* caller, MadeByWebKit made_by_webkit) {
  const bool process_id_read = reads_a_process_id(message, flags);
  const std::size_t control_room = process_id_read ? message->msg_controllen : 0;
  const Recvmsg receive = system_recvmsg();
  if (receive == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t received = receive(fd, message, flags);
  if (received != 0 || !process_id_read || !is_process_id_socket(fd) || !made_by_webkit(caller)) return received;
  const pid_t placeholder = ended_process_placeholder();
  if (placeholder <= 0) return received;

  static_cast<char*>(message->msg_iov[0].iov_base)[0] = '\0';
  message->msg_controllen = control_room;
  std::memset(message->msg_control, 0, control_room);
  cmsghdr* header = CMSG_FIRSTHDR(message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_CREDENTIALS;
  header->cmsg_len = CMSG_LEN(sizeof(ucred));
  const ucred credentials{placeholder, ::getuid(), ::getgid()};
  std::memcpy(CMSG_DATA(header), &credentials, sizeof credentials);
  message->msg_flags = 0;
  return 1;
}

}  // namespace quillora
