// The protection every Quillora process sets first, read back from a running command driver: no core
// file may be written, and a debugger of the same user cannot attach.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "infrastructure/storage/temp_folder.hpp"

extern char** environ;

namespace quillora {
namespace {

// The "Max core file size" line of /proc/PID/limits.
std::string core_limit_line(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) return line;
  }
  return {};
}

// Whether a process of the same user without CAP_SYS_PTRACE may attach to `pid`, as a debugger
// would. Tests run as root, whose capability would bypass the process's choice, so the probe
// drops it first.
bool same_user_debugger_can_attach(pid_t pid) {
  const pid_t probe = fork();
  if (probe == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) _exit(2);
    // Only from the effective set: the kernel also wants the tracer's permitted set to cover the
    // tracee's.
    data[0].effective &= ~(1u << CAP_SYS_PTRACE);
    if (syscall(SYS_capset, &header, data) != 0) _exit(2);
    // Seized without stopping it; the tracee is let go when the probe ends.
    _exit(ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(probe, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the probe could not drop its capability";
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProcessProtection, TheCommandDriverWritesNoCoreAndRefusesADebugger) {
  // The probe itself is sound: an ordinary child of ours can be attached to.
  const pid_t plain = fork();
  if (plain == 0) {
    pause();
    _exit(0);
  }
  EXPECT_TRUE(same_user_debugger_can_attach(plain));
  kill(plain, SIGKILL);
  waitpid(plain, nullptr, 0);

  testing::TempFolder scratch;
  int to_driver[2];
  int from_driver[2];
  ASSERT_EQ(pipe(to_driver), 0);
  ASSERT_EQ(pipe(from_driver), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_driver[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_driver[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, to_driver[1]);
  posix_spawn_file_actions_addclose(&actions, from_driver[0]);
  const std::string data_dir = (scratch.path() / "data").string();
  char* const argv[] = {const_cast<char*>(QUILLORA_COMMAND_DRIVER), const_cast<char*>("--data-dir"),
                        const_cast<char*>(data_dir.c_str()), nullptr};
  pid_t driver = 0;
  ASSERT_EQ(posix_spawn(&driver, QUILLORA_COMMAND_DRIVER, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(to_driver[0]);
  close(from_driver[1]);

  // One answered call shows the driver is past its start.
  const std::string line = "{\"command\":\"get_vault_status\"}\n";
  ASSERT_EQ(write(to_driver[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  char answer[256];
  ASSERT_GT(read(from_driver[0], answer, sizeof answer), 0);

  std::istringstream fields(core_limit_line(driver).substr(std::string_view("Max core file size").size()));
  std::string soft;
  std::string hard;
  fields >> soft >> hard;
  EXPECT_EQ(soft, "0");
  EXPECT_EQ(hard, "0");
  EXPECT_FALSE(same_user_debugger_can_attach(driver));

  close(to_driver[1]);  // the end of the input ends the driver
  int status = 0;
  waitpid(driver, &status, 0);
  close(from_driver[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace quillora
