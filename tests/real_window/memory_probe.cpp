// Tries the ways another program of the same user reaches a process's memory, as whoever runs it
// (the security test runs it as the same unprivileged user as the program): attaching with ptrace,
// reading /proc/PID/mem, and process_vm_readv, each at ADDRESS, the start of a readable mapping.
// Prints one JSON object: for each way, "read" or why it was refused.
//
//   memory_probe <pid> <address in hexadecimal>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string refused(const char* step) { return std::string("refused: ") + step + ": " + std::strerror(errno); }

std::string by_ptrace(pid_t pid, unsigned long address) {
  if (ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) != 0) return refused("attach");
  int status = 0;
  waitpid(pid, &status, __WALL);
  errno = 0;
  ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(address), nullptr);
  const std::string outcome = errno == 0 ? "read" : refused("peek");
  ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return outcome;
}

std::string by_proc_mem(pid_t pid, unsigned long address) {
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  const int file = open(path.c_str(), O_RDONLY);
  if (file < 0) return refused("open");
  char byte = 0;
  const bool read = pread(file, &byte, 1, static_cast<off_t>(address)) == 1;
  const std::string outcome = read ? "read" : refused("read");
  close(file);
  return outcome;
}

std::string by_process_vm_readv(pid_t pid, unsigned long address) {
  char byte = 0;
  iovec local{&byte, 1};
  iovec remote{reinterpret_cast<void*>(address), 1};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) == 1 ? "read" : refused("process_vm_readv");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: memory_probe <pid> <address in hexadecimal>\n");
    return 2;
  }
  const auto pid = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
  const unsigned long address = std::strtoul(argv[2], nullptr, 16);
  std::printf("{\"ptrace\":\"%s\",\"procMem\":\"%s\",\"processVmReadv\":\"%s\"}\n", by_ptrace(pid, address).c_str(),
              by_proc_mem(pid, address).c_str(), by_process_vm_readv(pid, address).c_str());
  return 0;
}
