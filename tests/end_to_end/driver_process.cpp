/*
 * Runs a program as a child with its standard input and output on two pipes, and exchanges text
 * with it one line at a time. The constructor keeps only this side's ends: a raw descriptor for
 * writing and a stdio stream for reading. call writes its line and then blocks until an answer
 * line arrives, so requests and answers alternate. finish closes the write end before it waits,
 * and the destructor runs it too.
 */
#include "end_to_end/driver_process.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace quillora::testing {

DriverProcess::DriverProcess(const std::filesystem::path& program, const std::filesystem::path& data_dir) {
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  // The actions run in the order they were added, so the copies on standard input and output exist
  // before these closes. A child still holding to_child[1] would never see its own input end.
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) posix_spawn_file_actions_addclose(&actions, fd);

  std::string program_text = program.string();
  std::string flag = "--data-dir";
  std::string folder = data_dir.string();
  std::vector<char*> argv{program_text.data(), flag.data(), folder.data(), nullptr};
  if (posix_spawn(&pid_, program_text.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);

  ::close(to_child[0]);
  ::close(from_child[1]);
  input_ = to_child[1];
  output_ = ::fdopen(from_child[0], "r");
  if (output_ == nullptr) std::abort();
}

DriverProcess::~DriverProcess() { finish(); }

std::string DriverProcess::call(std::string_view line) {
  if (input_ < 0) return {};
  std::string text(line);
  text.push_back('\n');
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(input_, text.data() + written, text.size() - written);
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  for (;;) {
    std::string answer;
    for (int c = std::fgetc(output_); c != EOF && c != '\n'; c = std::fgetc(output_)) answer.push_back(static_cast<char>(c));
    if (answer.empty() && std::feof(output_)) return {};
    if (!answer.starts_with(R"({"event":)")) return answer;
  }
}

int DriverProcess::finish() {
  // A second call, such as the destructor's after an explicit finish, returns the stored code
  // without waiting again.
  if (pid_ < 0) return exit_code_;
  if (input_ >= 0) ::close(input_);
  input_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  std::fclose(output_);
  output_ = nullptr;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exit_code_;
}

}  // namespace quillora::testing
