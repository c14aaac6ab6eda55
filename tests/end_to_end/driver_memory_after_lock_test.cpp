// What the command driver holds of a session once its vault is locked, read as a core would hold it:
// not one copy of the master password, a note's text, a web password or that login's name and user
// name, after a session that revealed the password, locked, unlocked a vault with copies beside its
// file (the `.bak` and a backup), which the unlock and the lock both read, and locked again. Neither
// in its memory nor in any thread's registers: a core holds each thread's registers as the kernel
// saved them, and the string functions leave pieces of what they copied or scanned in the vector
// registers.
//
// The driver makes itself undumpable, so only a reader holding CAP_SYS_PTRACE may open its
// /proc/PID/mem or stop its threads; without it the test is skipped, as it is in the
// AddressSanitizer build, whose shadow memory is terabytes of mappings.

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Every thread of a process, stopped where it is while the object lives (seized and interrupted, as
// a debugger stops them to write a core), and let go on as before when it is destroyed.
class StoppedThreads {
 public:
  explicit StoppedThreads(pid_t pid) {
    // A thread started while the others were being stopped is found by the next look.
    std::vector<pid_t> seen;
    for (bool more = true; more;) {
      more = false;
      for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        if (std::ranges::find(seen, tid) != seen.end()) continue;
        seen.push_back(tid);
        more = true;
        if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
          if (errno != ESRCH) ADD_FAILURE() << "could not seize thread " << tid << ": " << std::strerror(errno);
          continue;  // ESRCH: it ended since the folder was read
        }
        if (::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
          ADD_FAILURE() << "could not stop thread " << tid << ": " << std::strerror(errno);
          continue;  // let go when this process ends
        }
        int status = 0;
        while (::waitpid(tid, &status, __WALL) < 0 && errno == EINTR) {
        }
        if (!WIFSTOPPED(status)) continue;  // it ended on the way
        // A signal that stopped it before the interrupt did is handed back to it as it goes on.
        threads_.push_back({tid, (status >> 16) == 0 ? WSTOPSIG(status) : 0});
      }
    }
  }
  ~StoppedThreads() {
    for (const Thread& thread : threads_) {
      ::ptrace(PTRACE_DETACH, thread.tid, nullptr, reinterpret_cast<void*>(static_cast<std::intptr_t>(thread.signal)));
    }
  }
  StoppedThreads(const StoppedThreads&) = delete;
  StoppedThreads& operator=(const StoppedThreads&) = delete;

  std::vector<pid_t> ids() const {
    std::vector<pid_t> ids;
    for (const Thread& thread : threads_) ids.push_back(thread.tid);
    return ids;
  }

 private:
  struct Thread {
    pid_t tid;
    int signal;
  };
  std::vector<Thread> threads_;
};

// The bytes of the registers of stopped thread `tid` that a core would show: its general registers,
// its x87 (MMX) registers, and each vector register whole, as far as the processor has them. A
// vector register's parts lie apart in the XSAVE layout (zmm0 to zmm15 as the xmm register, the
// upper half of the ymm register and the upper half of the zmm register), so each is put together
// here before anything is looked for; zmm16 to zmm31 and the opmask registers follow.
std::string register_bytes(pid_t tid) {
  std::string bytes;
  user_regs_struct general{};
  iovec io{&general, sizeof general};
  EXPECT_EQ(::ptrace(PTRACE_GETREGSET, tid, NT_PRSTATUS, &io), 0) << "general registers of " << tid;
  bytes.append(reinterpret_cast<const char*>(&general), io.iov_len);

  std::vector<char> area(std::size_t{1} << 16);
  io = {area.data(), area.size()};
  if (::ptrace(PTRACE_GETREGSET, tid, NT_X86_XSTATE, &io) != 0) {
    io = {area.data(), area.size()};  // a processor without XSAVE: the FXSAVE area alone
    EXPECT_EQ(::ptrace(PTRACE_GETREGSET, tid, NT_PRFPREG, &io), 0) << "vector registers of " << tid;
  }
  const std::string_view xsave(area.data(), io.iov_len);
  const auto part = [&](std::size_t offset, std::size_t length) {
    return offset + length <= xsave.size() ? xsave.substr(offset, length) : std::string_view();
  };
  // Where an XSAVE component lies in the kernel's (standard) layout, or nothing past its end.
  const auto component = [&](unsigned index, std::size_t register_bytes_each) -> std::optional<std::size_t> {
#if defined(__x86_64__)
    unsigned size = 0, offset = 0, unused = 0;
    if (__get_cpuid_count(0xD, index, &size, &offset, &unused, &unused) == 0 || size == 0) return std::nullopt;
    if (offset + size > xsave.size() || size < register_bytes_each) return std::nullopt;
    return offset;
#else
    (void)index;
    (void)register_bytes_each;
    return std::nullopt;
#endif
  };
  const auto ymm_high = component(2, 16 * 16);
  const auto opmask = component(5, 8 * 8);
  const auto zmm_high = component(6, 16 * 32);
  const auto zmm16_31 = component(7, 16 * 64);

  bytes.append(part(32, 8 * 16));  // st0 to st7, each in 16 bytes
  for (std::size_t i = 0; i < 16; ++i) {
    bytes.append(part(160 + 16 * i, 16));
    if (ymm_high) bytes.append(part(*ymm_high + 16 * i, 16));
    if (zmm_high) bytes.append(part(*zmm_high + 32 * i, 32));
  }
  if (zmm16_31) bytes.append(part(*zmm16_31, 16 * 64));
  if (opmask) bytes.append(part(*opmask, 8 * 8));
  return bytes;
}

// Whether `bytes` hold `text` or a piece of it: any run of 14 of its bytes, the least that one of two
// registers holds of a text of 28 bytes that they hold between them (a string function copies one
// with two overlapping 16-byte loads; a longer copy may cut it at any byte).
bool holds_piece_of(std::string_view bytes, std::string_view text) {
  constexpr std::size_t kRun = 14;
  for (std::size_t at = 0; at + kRun <= text.size(); ++at) {
    if (bytes.find(text.substr(at, kRun)) != std::string_view::npos) return true;
  }
  return false;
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
  const std::string web_name = random_text();
  const std::string user_name = random_text();
  const std::string master_request = R"({"masterPassword":")" + master + R"("})";
  const std::string locked = R"({"ok":{"backupCreated":true,"rekeyedElsewhere":false,"keptAt":null,"keptIn":null}})";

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
      "create_credential", R"({"type":"web","name":")" + web_name + R"(","url":"https://example.com",)"
                           R"("username":")" + user_name + R"(","password":")" + password +
                               R"(","description":"","folderId":null,"favorite":false})")));
  ASSERT_FALSE(note_id.empty());
  ASSERT_FALSE(web_id.empty());
  // Revealed before this lock, and again once unlocked.
  const std::string reveal_password = driver_call("reveal_password", R"({"credentialId":")" + web_id + R"("})");
  ASSERT_EQ(driver.call(reveal_password), R"({"ok":")" + password + R"("})");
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
  ASSERT_EQ(driver.call(reveal_password), R"({"ok":")" + password + R"("})");
  // The audit is the first use of code the dynamic linker binds: a lazy binding there saves the vector
  // registers, with whatever they held of the vault, on a worker's stack.
  ASSERT_TRUE(driver.call(R"({"command":"run_security_audit"})").starts_with(R"({"ok":)"));
  ASSERT_EQ(driver.call(R"({"command":"lock_vault"})"), locked);
  // An unlock alone reads every credential's text out of the vault's payload, with nothing after it
  // but the lock.
  ASSERT_TRUE(driver.call(driver_call("unlock_vault", master_request)).starts_with(R"({"ok":{"session":)"));
  ASSERT_EQ(driver.call(R"({"command":"lock_vault"})"), locked);

  // The lock wipes what the session held before it answers; a worker clears its registers once its
  // job has returned, which may be just after the answer, so the driver is read once none runs, with
  // every thread stopped where it waits.
  ASSERT_EQ(driver.call(R"({"command":"@idle"})"), R"({"ok":null})");
  {
    const StoppedThreads stopped(driver.pid());
    const std::vector<pid_t> threads = stopped.ids();
    ASSERT_NE(std::ranges::find(threads, driver.pid()), threads.end()) << "the driver's main thread was not stopped";
    const std::vector<std::string> texts{master, note, password, web_name, user_name};
    const std::string named = "the master password, the note's text, the web password, its name, its user name";
    EXPECT_EQ(copies_in_memory(driver.pid(), texts), (std::vector<int>{0, 0, 0, 0, 0})) << "copies of " << named;
    std::vector<int> holders(texts.size(), 0);
    for (const pid_t thread : threads) {
      const std::string registers = register_bytes(thread);
      for (std::size_t i = 0; i < texts.size(); ++i) holders[i] += holds_piece_of(registers, texts[i]) ? 1 : 0;
    }
    EXPECT_EQ(holders, (std::vector<int>{0, 0, 0, 0, 0}))
        << "of " << threads.size() << " threads, those whose registers hold a piece of " << named;
  }
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
