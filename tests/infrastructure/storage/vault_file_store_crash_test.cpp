// Kills a child process that saves the vault in a loop at random moments and checks, after every kill,
// that the vault file opens with the master password and holds one whole generation: the last one
// reported saved, or the one in flight.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "fakes/fake_environment.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/storage/crash_test_content.hpp"
#include "infrastructure/storage/private_files.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

namespace quillora {
namespace {

using testing::crash_test_generation;

constexpr int kKills = 200;

// The child: saves generation after generation from `generation` on, reporting "ready" first and
// then each finished save as one line, until it is killed. It is forked rather than started as a
// program, so no program start-up (slow under the sanitizers) stands between two kills; the test
// process has a single thread here, so the child may allocate freely.
[[noreturn]] void save_until_killed(const std::filesystem::path& data_dir, std::uint64_t generation, int reports,
                                    const VaultKeyMaterial& key) {
  auto paths = StoragePaths::create(data_dir, testing::MapEnvironment{});
  if (!paths) ::_exit(3);
  VaultFileStore store(*paths);
  // As the program opens the vault before it saves: a save replaces only what it has read. Before
  // the first generation there is nothing to read.
  VaultFileVersion version;
  if (auto loaded = store.load()) version = loaded->version;
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  if (::write(reports, "ready\n", 6) != 6) ::_exit(5);
  for (;; ++generation) {
    auto sealed = cipher.seal(testing::crash_test_vault(generation), key);
    if (!sealed) ::_exit(4);
    auto saved = store.save(*sealed, version, {});
    if (!saved) ::_exit(4);
    version = *saved;
    const std::string line = std::to_string(generation) + "\n";
    if (::write(reports, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(5);
  }
}

// Starts the saving child and answers its pid and the read end of its report pipe.
std::pair<pid_t, int> start_child(const std::filesystem::path& data_dir, std::uint64_t first_generation,
                                  const VaultKeyMaterial& key) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    save_until_killed(data_dir, first_generation, pipe_fds[1], key);
  }
  ::close(pipe_fds[1]);
  return {pid, pipe_fds[0]};
}

// The vault in `file`, opened with the crash test's password when `derive` is set. Otherwise with its
// key, which is that password's under the file's salt and parameters (opening checks both and the key
// verifier): one derivation costs far more than the rest of a round.
Result<Vault> open_vault(CryptoVaultCipher& cipher, const SealedFile& file, const VaultKeyMaterial& key, bool derive) {
  if (derive) {
    auto opened = cipher.open_with_password(file, testing::kCrashTestPassword);
    if (!opened) return std::unexpected(opened.error());
    return std::move(opened->vault);
  }
  auto opened = cipher.open_with_key(file, key);
  if (!opened) return std::unexpected(opened.error());
  return std::move(opened->vault);
}

// The lines the child writes: "ready", then one generation per finished save.
class ChildReports {
 public:
  explicit ChildReports(int fd) : fd_(fd) {}
  ~ChildReports() { ::close(fd_); }
  ChildReports(const ChildReports&) = delete;
  ChildReports& operator=(const ChildReports&) = delete;

  // Blocks until `count` lines have come in all, or the child's end of the pipe closed.
  void wait_for_lines(std::size_t count) {
    while (lines_.size() < count && read_more()) {
    }
  }
  // Every line, once the child is gone.
  const std::vector<std::string>& all_lines() {
    while (read_more()) {
    }
    return lines_;
  }

 private:
  bool read_more() {
    char chunk[4096];
    ssize_t n;
    do {
      n = ::read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    partial_.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
      lines_.push_back(partial_.substr(0, end));
    }
    return true;
  }

  int fd_;
  std::string partial_;
  std::vector<std::string> lines_;
};

TEST(VaultFileStoreCrash, EveryKillLeavesTheLastSavedOrTheNewGeneration) {
  testing::TempFolder root;
  const auto data_dir = root / "data";
  auto paths = *StoragePaths::create(data_dir, testing::MapEnvironment{});
  VaultFileStore store(paths);
  SystemRandomSource random_source;
  CryptoVaultCipher cipher(random_source);
  const VaultKeyMaterial key = testing::crash_test_key();

  const auto seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Each child is killed after 0, 1 or 2 reported saves and then a random part of a save's duration,
  // which is measured as it goes (fsync times vary a lot between machines and with load).
  std::uniform_int_distribution<std::size_t> saves_before_kill(0, 2);
  std::uniform_real_distribution<double> part_of_a_save(0.0, 1.5);
  std::chrono::duration<double, std::micro> save_duration(5'000);

  std::uint64_t current = 0;  // the generation on disk; 0 before the first save
  int killed_with_a_save_done = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    auto [pid, fd] = start_child(data_dir, current + 1, key);
    ASSERT_GT(pid, 0);
    ChildReports reports(fd);
    reports.wait_for_lines(1);
    const auto ready = std::chrono::steady_clock::now();
    const std::size_t saves = saves_before_kill(random);
    reports.wait_for_lines(1 + saves);
    if (saves > 0) save_duration = 0.8 * save_duration + 0.2 * (std::chrono::steady_clock::now() - ready) / saves;
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(save_duration * part_of_a_save(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;

    const auto& lines = reports.all_lines();
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(lines.front(), "ready");
    const std::uint64_t saved = lines.size() > 1 ? std::stoull(lines.back()) : current;
    killed_with_a_save_done += saved != current;
    if (current == 0 && saved == 0 && !store.exists().value()) continue;  // killed before the first save

    auto loaded = store.load();
    ASSERT_TRUE(loaded.has_value()) << "after kill " << kill;
    auto opened = open_vault(cipher, loaded->bytes, key, kill % 25 == 0);
    ASSERT_TRUE(opened.has_value()) << "after kill " << kill << " the vault does not open: "
                                    << opened.error().variant_name();
    const auto generation = crash_test_generation(*opened);
    ASSERT_TRUE(generation.has_value()) << "after kill " << kill << " the vault is no whole generation";
    ASSERT_TRUE(*generation == saved || *generation == saved + 1)
        << "after kill " << kill << ": generation " << *generation << ", last reported " << saved;
    if (auto bak = read_whole_file(data_dir / "vault.quillora.bak")) {
      auto previous = cipher.open_with_key(*bak, key);
      ASSERT_TRUE(previous && crash_test_generation(previous->vault)) << "after kill " << kill << " the .bak is damaged";
    }
    current = *generation;
  }
  // The kills must land among saves, not only before the first one of each child.
  EXPECT_GT(killed_with_a_save_done, kKills / 4);
  EXPECT_GT(current, 0u);
}

}  // namespace
}  // namespace quillora
