#include "platform/launched_process_id.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace quillora {
namespace {

bool by_webkit(const void*) { return true; }
bool by_someone_else(const void*) { return false; }

// A socket pair as WebKit's launcher makes one, the reading end passing credentials unless told.
struct Sockets {
  explicit Sockets(int type = SOCK_SEQPACKET, bool pass_credentials = true) {
    EXPECT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds), 0);
    const int on = pass_credentials ? 1 : 0;
    EXPECT_EQ(::setsockopt(fds[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on), 0);
  }
  ~Sockets() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  void close_writer() { ::close(std::exchange(fds[1], -1)); }
  int fds[2] = {-1, -1};
};

// What one read gave: its count, and the sender's process id when credentials came with it.
struct Read {
  ssize_t count;
  std::optional<pid_t> sender;
};

// Reads as WebKit reads a launched process's id: one byte, with room for the sender's credentials.
Read read_process_id(int fd, MadeByWebKit made_by_webkit, std::size_t bytes = 1, std::size_t control = CMSG_SPACE(sizeof(ucred))) {
  char data[2] = {};
  iovec piece{data, bytes};
  alignas(cmsghdr) char control_room[64] = {};
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control == 0 ? nullptr : control_room;
  message.msg_controllen = control;
  const ssize_t count = receive_message(fd, &message, 0, nullptr, made_by_webkit);
  std::optional<pid_t> sender;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS) continue;
    ucred credentials{};
    std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
    sender = credentials.pid;
  }
  return {count, sender};
}

char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

TEST(LaunchedProcessId, AProcessThatEndedBeforeSayingItsIdSaysThatOfAnEndedProcess) {
  Sockets sockets;
  sockets.close_writer();
  const Read read = read_process_id(sockets.fds[0], by_webkit);
  ASSERT_EQ(read.count, 1);
  ASSERT_TRUE(read.sender.has_value());
  EXPECT_EQ(*read.sender, ended_process_placeholder());
  // An ended child of this process, never waited for: its id is taken by nothing else, and a kill
  // sent to it reaches nothing.
  EXPECT_EQ(process_state(*read.sender), 'Z');
  EXPECT_EQ(::kill(*read.sender, SIGKILL), 0);
  EXPECT_EQ(process_state(*read.sender), 'Z');
  EXPECT_EQ(ended_process_placeholder(), *read.sender) << "one placeholder serves every such read";
}

TEST(LaunchedProcessId, EveryOtherReadIsTheSystemsOwn) {
  {
    // A process that said its id: its own, as sent.
    Sockets sockets;
    char byte = 0;
    iovec piece{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_CREDENTIALS;
    header->cmsg_len = CMSG_LEN(sizeof(ucred));
    const ucred own{::getpid(), ::getuid(), ::getgid()};
    std::memcpy(CMSG_DATA(header), &own, sizeof own);
    ASSERT_EQ(::sendmsg(sockets.fds[1], &message, 0), 1);
    const Read read = read_process_id(sockets.fds[0], by_webkit);
    EXPECT_EQ(read.count, 1);
    EXPECT_EQ(read.sender, ::getpid());
  }
  // A closed socket read otherwise, or by someone else, finds nothing, as recvmsg says.
  const struct {
    const char* what;
    int type;
    bool pass_credentials;
    MadeByWebKit made_by_webkit;
    std::size_t bytes;
    std::size_t control;
  } closed[] = {
      {"read by another library", SOCK_SEQPACKET, true, by_someone_else, 1, CMSG_SPACE(sizeof(ucred))},
      {"a socket that passes no credentials", SOCK_SEQPACKET, false, by_webkit, 1, CMSG_SPACE(sizeof(ucred))},
      {"a stream socket", SOCK_STREAM, true, by_webkit, 1, CMSG_SPACE(sizeof(ucred))},
      {"two bytes asked for", SOCK_SEQPACKET, true, by_webkit, 2, CMSG_SPACE(sizeof(ucred))},
      {"no room for credentials", SOCK_SEQPACKET, true, by_webkit, 1, 0},
  };
  for (const auto& c : closed) {
    SCOPED_TRACE(c.what);
    Sockets sockets(c.type, c.pass_credentials);
    sockets.close_writer();
    const Read read = read_process_id(sockets.fds[0], c.made_by_webkit, c.bytes, c.control);
    EXPECT_EQ(read.count, 0);
    EXPECT_NE(read.sender, ended_process_placeholder());
  }
}

}  // namespace
}  // namespace quillora
