#pragma once
// The command driver (tools/command_driver) as a child process that a test talks to line by line, so
// that a script can use what earlier answers said (identifiers, file names) in later calls.
//
// Thread safety: one test thread.

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillora::testing {

class DriverProcess {
 public:
  // Starts `program --data-dir data_dir`; aborts the test program when it cannot be started.
  DriverProcess(const std::filesystem::path& program, const std::filesystem::path& data_dir);
  // Ends the input and waits for the driver, as finish does.
  ~DriverProcess();
  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Sends one input line and gives the driver's answer line (event lines are skipped), or "" when
  // the driver has ended.
  std::string call(std::string_view line);

  // Ends the input, waits for the driver and gives its exit code (-1 when it did not exit normally).
  int finish();

  // The driver's process id while it runs (for reading its figures from /proc).
  pid_t pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  std::FILE* output_ = nullptr;
  int exit_code_ = -1;
};

}  // namespace quillora::testing
