// What the command driver's memory holds of a session once its vault is locked, read as a core would
// hold it: not one copy of the master password, a note's text or a web password, after a session
// that unlocked and locked a vault with copies beside its file (the `.bak` and a backup), which the
// unlock and the lock both read.
//
// The driver makes itself undumpable, so only a reader holding CAP_SYS_PTRACE may open its
// /proc/PID/mem; without it the test is skipped, as it is in the AddressSanitizer build, whose
// shadow memory is terabytes of mappings.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "address_sanitizer.hpp"
#include "end_to_end/driver_process.hpp"
#include "infrastructure/storage/storage_paths.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_backup_names.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DriverProcess;

// Why this process may not read an undumpable process's memory, or nothing when it may.
std::string why_memory_is_closed() {
  std::ifstream status("/proc/self/status");
  std::uint64_t effective = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("CapEff:")) std::istringstream(line.substr(7)) >> std::hex >> effective;
  }
  if ((effective & (std::uint64_t{1} << CAP_SYS_PTRACE)) == 0) {
    return "reading the undumpable driver's memory needs CAP_SYS_PTRACE";
  }
  int scope = 0;
  if (std::ifstream("/proc/sys/kernel/yama/ptrace_scope") >> scope && scope == 3) {
    return "Yama's scope 3 refuses every attach, root's too, and opening /proc/PID/mem is one";
  }
  return {};
}

// A text of random letters and digits: any copy of it in the driver's memory comes from this session.
std::string random_text() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  for (int i = 0; i < 28; ++i) text.push_back(kAlphabet[pick(device)]);
  return text;
}

// The memory a core of `pid` would hold: the pages of its readable mappings that it has in memory or
// swapped out (bits 63 and 62 of their /proc/PID/pagemap entries), as [address, length] runs. A
// reservation it never touched is passed over whatever its size.
std::vector<std::pair<std::uint64_t, std::uint64_t>> resident_memory(pid_t pid) {
  const auto page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::string proc = "/proc/" + std::to_string(pid);
  const int pagemap = ::open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(pagemap, 0) << proc << "/pagemap";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
  std::ifstream maps(proc + "/maps");
  std::vector<std::uint64_t> entries(65536);
  for (std::string line; pagemap >= 0 && std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode >> name;
    if (perms.empty() || perms[0] != 'r' || name == "[vvar]" || name == "[vsyscall]") continue;
    const std::uint64_t start = std::stoull(range.substr(0, range.find('-')), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    for (std::uint64_t page = start / page_size; page < end / page_size;) {
      const std::uint64_t count = std::min<std::uint64_t>(entries.size(), end / page_size - page);
      const ssize_t read = ::pread(pagemap, entries.data(), count * 8, static_cast<off_t>(page * 8));
      for (ssize_t i = 0; i < read / 8; ++i) {
        if ((entries[static_cast<std::size_t>(i)] >> 62) == 0) continue;
        const std::uint64_t address = (page + static_cast<std::uint64_t>(i)) * page_size;
        if (!runs.empty() && runs.back().first + runs.back().second == address) {
          runs.back().second += page_size;
        } else {
          runs.emplace_back(address, page_size);
        }
      }
      page += count;
    }
  }
  if (pagemap >= 0) ::close(pagemap);
  return runs;
}

// How often each of `texts` occurs, as UTF-8, in the memory a core of `pid` would hold.
std::vector<int> copies_in_memory(pid_t pid, const std::vector<std::string>& texts) {
  std::vector<int> counts(texts.size(), 0);
  const std::string path = "/proc/" + std::to_string(pid) + "/mem";
  const int memory = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(memory, 0) << path;
  if (memory < 0) return counts;
  std::vector<char> bytes;
  for (const auto& [address, length] : resident_memory(pid)) {
    bytes.resize(length);
    const ssize_t read = ::pread(memory, bytes.data(), length, static_cast<off_t>(address));
    if (read <= 0) continue;  // unmapped since the map was read
    const std::string_view run(bytes.data(), static_cast<std::size_t>(read));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      for (auto at = run.find(texts[i]); at != std::string_view::npos; at = run.find(texts[i], at + 1)) ++counts[i];
    }
  }
  ::close(memory);
  return counts;
}

std::string driver_call(std::string_view command, const std::string& request) {
  return R"({"command":")" + std::string(command) + R"(","args":{"request":)" + request + "}}";
}

TEST(DriverMemoryAfterLock, NoCopyOfTheSessionsSecretsOnceLockedWithCopiesBesideTheFile) {
  if (QUILLORA_ADDRESS_SANITIZER) GTEST_SKIP() << "the sanitizer's shadow memory is terabytes of mappings";
  if (const std::string why = why_memory_is_closed(); !why.empty()) GTEST_SKIP() << why;

  testing::TempFolder scratch;
  const fs::path data_dir = scratch.path() / "data";
  const std::string master = random_text();
  const std::string note = random_text();
  const std::string password = random_text();
  const std::string master_request = R"({"masterPassword":")" + master + R"("})";
  const std::string locked = R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null}})";

  DriverProcess driver(QUILLORA_COMMAND_DRIVER, data_dir);
  ASSERT_TRUE(driver.call(driver_call("create_vault", master_request)).starts_with(R"({"ok":{"session":)"));
  // Each credential is a save of its own, and each save keeps the version before it as the `.bak`.
  const auto id_of = [](const std::string& answer) {
    const auto at = answer.find(R"("id":")");
    return at == std::string::npos ? std::string() : answer.substr(at + 6, 36);
  };
  const std::string note_id = id_of(driver.call(driver_call(
      "create_credential", R"({"type":"secureNote","name":"Note","content":")" + note +
                               R"(","folderId":null,"favorite":false})")));
  const std::string web_id = id_of(driver.call(driver_call(
      "create_credential", R"({"type":"web","name":"Web","url":"https://example.com","username":"probe",)"
                           R"("password":")" + password + R"(","description":"","folderId":null,"favorite":false})")));
  ASSERT_FALSE(note_id.empty());
  ASSERT_FALSE(web_id.empty());
  ASSERT_EQ(driver.call(R"({"command":"lock_vault"})"), locked);

  ASSERT_TRUE(fs::exists(data_dir / kVaultBackupCopyName));
  int backups = 0;
  for (const auto& entry : fs::directory_iterator(data_dir / kBackupsFolderName)) {
    backups += is_vault_backup_file_name(entry.path().filename().string()) ? 1 : 0;
  }
  ASSERT_EQ(backups, 1);

  // Revealed, both secrets also pass through the driver's answers.
  ASSERT_TRUE(driver.call(driver_call("unlock_vault", master_request)).starts_with(R"({"ok":{"session":)"));
  ASSERT_EQ(driver.call(driver_call("reveal_secure_note", R"({"credentialId":")" + note_id + R"("})")),
            R"({"ok":")" + note + R"("})");
  ASSERT_EQ(driver.call(driver_call("reveal_password", R"({"credentialId":")" + web_id + R"("})")),
            R"({"ok":")" + password + R"("})");
  // The audit is the first use of code the dynamic linker binds: a lazy binding there saves the vector
  // registers, with whatever they held of the vault, on a worker's stack.
  ASSERT_TRUE(driver.call(R"({"command":"run_security_audit"})").starts_with(R"({"ok":)"));
  ASSERT_EQ(driver.call(R"({"command":"lock_vault"})"), locked);

  // The lock wipes what the session held before it answers, so the driver is read at once.
  const auto counts = copies_in_memory(driver.pid(), {master, note, password});
  EXPECT_EQ(counts, (std::vector<int>{0, 0, 0})) << "copies of the master password, the note's text, the web password";
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
