// Kills a process that saves the vault in a loop at random moments and checks, after every kill,
// that the vault file is one whole generation: the last one reported saved, or the one in flight.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/crash_test_content.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

extern char** environ;

namespace quillora {
namespace {

using testing::crash_test_generation;

constexpr int kKills = 200;

// Starts the saving child and answers its pid and the read end of its report pipe.
std::pair<pid_t, int> start_child(const std::filesystem::path& data_dir, std::uint64_t first_generation) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::string program = QUILLORA_VAULT_SAVE_LOOP;
  std::string folder = data_dir.string();
  std::string generation = std::to_string(first_generation);
  char* argv[] = {program.data(), folder.data(), generation.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

// The last generation the child reported as saved, reading its pipe to the end.
std::optional<std::uint64_t> last_reported(int fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.empty()) return std::nullopt;
  text.pop_back();  // the last line's line feed; a partly written line cannot occur (one write each)
  return std::stoull(text.substr(text.rfind('\n') + 1));
}

TEST(VaultFileStoreCrash, EveryKillLeavesTheLastSavedOrTheNewGeneration) {
  testing::TempFolder root;
  const auto data_dir = root / "data";
  auto paths = *StoragePaths::create(data_dir, testing::MapEnvironment{});
  VaultFileStore store(paths);

  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay_us(500, 20'000);

  std::uint64_t current = 0;  // the generation on disk; 0 before the first save
  int killed_with_a_save_done = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    auto [pid, reports] = start_child(data_dir, current + 1);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;

    const std::uint64_t saved = last_reported(reports).value_or(current);
    killed_with_a_save_done += saved != current;
    if (current == 0 && saved == 0 && !store.exists().value()) continue;  // killed before the first save

    auto bytes = store.load();
    ASSERT_TRUE(bytes.has_value()) << "after kill " << kill;
    const auto generation = crash_test_generation(*bytes);
    ASSERT_TRUE(generation.has_value()) << "after kill " << kill << " the vault is no whole generation";
    ASSERT_TRUE(*generation == saved || *generation == saved + 1)
        << "after kill " << kill << ": generation " << *generation << ", last reported " << saved;
    if (auto bak = read_whole_file(data_dir / "vault.quillora.bak")) {
      ASSERT_TRUE(crash_test_generation(*bak).has_value()) << "after kill " << kill << " the .bak is damaged";
    }
    current = *generation;
  }
  // The kills must land among saves, not only before the first one of each child.
  EXPECT_GT(killed_with_a_save_done, kKills / 4);
  EXPECT_GT(current, 0u);
}

}  // namespace
}  // namespace quillora
