// What the copies beside the vault file cost: the first unlock in a fresh program, and the lock after
// it, on a vault of 10,000 credentials kept in the local data folder, once with nothing beside the
// vault file and once with five backups and a `.bak` beside it. Goal: with the copies, each takes at
// most 1.3 times what it takes without them. Printed as the counters unlock_ratio and lock_ratio,
// from the sums of every iteration; the two folders are measured in turn in each iteration, so that
// what else the machine does weighs on both alike.
//
// The program is composed as the command driver composes it (the real adapters for files, the real
// cipher), a fresh one for every measure, over a fresh copy of a folder prepared once. The folders
// are made under the temporary folder (TMPDIR): point it at the disk to measure, since on a tmpfs
// the lock's fsync costs nothing.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "bench_vaults.hpp"
#include "bootstrap/app_state.hpp"
#include "desktop_doubles.hpp"
#include "headless_app.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "support/random_source.hpp"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMasterPassword = "benchmark master password";
constexpr std::size_t kCredentials = 10'000;

// One program over `data_dir`, composed as the command driver composes it.
class Program {
 public:
  explicit Program(const fs::path& data_dir)
      : app_([](std::string_view, const std::string&) {}),
        state_(new_app_state(data_dir, app_,
                             DesktopServices{std::make_shared<driver::UnavailableConsent>(),
                                             std::make_shared<driver::NoKeyringProtector>(),
                                             std::make_shared<driver::MemoryClipboard>(),
                                             std::make_shared<driver::ScriptedFileChooser>()})) {}

  VaultService* service() { return state_ ? state_->vault_service.get() : nullptr; }

 private:
  driver::HeadlessApp app_;
  Result<AppState> state_;
};

std::optional<SealedFile> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return SealedFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool write_file(const fs::path& path, const SealedFile& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// The two folders, made once: `copies` holds the vault file, its `.bak` and five backups, each of
// another content (a save between each lock), as five days of use leave them; `bare` holds the same
// vault file alone.
class Folders {
 public:
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "quillora-copies-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    ready_ = make_copies() && make_bare();
  }
  ~Folders() {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  bool ready() const { return ready_; }
  const fs::path& root() const { return root_; }
  fs::path bare() const { return root_ / "bare"; }
  fs::path copies() const { return root_ / "copies"; }

 private:
  bool make_copies() {
    {
      Program program(copies());
      VaultService* service = program.service();
      if (service == nullptr || !service->create_vault(kMasterPassword) || !service->lock_vault()) return false;
    }
    // Filled by opening and sealing its file directly: ten thousand saves would take too long.
    const fs::path file = copies() / "vault.quillora";
    auto sealed = read_file(file);
    if (!sealed) return false;
    SystemRandomSource random;
    CryptoVaultCipher cipher(random);
    auto opened = cipher.open_with_password(*sealed, kMasterPassword);
    if (!opened) return false;
    bench::fill_mixed_credentials(opened->vault, kCredentials);
    auto resealed = cipher.seal(opened->vault, opened->key);
    if (!resealed || !write_file(file, *resealed)) return false;
    fs::remove_all(copies() / "backups");
    Program program(copies());
    VaultService* service = program.service();
    for (int day = 1; day <= 5; ++day) {
      if (!service->unlock_vault(kMasterPassword)) return false;
      if (!service->create_folder("Día " + std::to_string(day))) return false;
      if (!service->lock_vault()) return false;
    }
    return true;
  }

  bool make_bare() {
    fs::create_directories(bare());
    std::error_code failed;
    fs::copy_file(copies() / "vault.quillora", bare() / "vault.quillora", failed);
    return !failed;
  }

  fs::path root_;
  bool ready_ = false;
};

Folders& folders() {
  static Folders shared;
  return shared;
}

struct Measured {
  double unlock = 0;
  double lock = 0;
};

// A fresh copy of `prepared` at `work`.
void copy_folder(const fs::path& prepared, const fs::path& work) {
  std::error_code ignored;
  fs::remove_all(work, ignored);
  fs::copy(prepared, work, fs::copy_options::recursive);
}

// The copies were written long ago on a person's machine: their writing back to the disk is over, and
// their files' last change lies further back than the program's reading needs to know them again at
// the lock by their stamps alone (a copy changed in the last seconds is read again).
void let_copies_settle() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
}

// The first unlock of a fresh program over `work`, and the lock after it.
std::optional<Measured> unlock_and_lock(const fs::path& work) {
  Program program(work);
  VaultService* service = program.service();
  if (service == nullptr) return std::nullopt;
  const auto start = Clock::now();
  if (!service->unlock_vault(kMasterPassword)) return std::nullopt;
  const auto unlocked = Clock::now();
  auto locked = service->lock_vault();
  const auto end = Clock::now();
  if (!locked || !locked->backup_created) return std::nullopt;
  return Measured{std::chrono::duration<double, std::milli>(unlocked - start).count(),
                  std::chrono::duration<double, std::milli>(end - unlocked).count()};
}

void BM_FirstUnlockAndLockWithAndWithoutCopies(benchmark::State& state) {
  Folders& f = folders();
  if (!f.ready()) {
    state.SkipWithError("could not prepare the folders");
    return;
  }
  // Measures of the two folders take turns, each going first in every other turn. A first turn of each
  // is left out: it alone pays for what a program's first unlock sets up once in a process.
  const fs::path bare_work = f.root() / "work-bare";
  const fs::path copies_work = f.root() / "work-copies";
  const auto prepare = [&] {
    copy_folder(f.bare(), bare_work);
    copy_folder(f.copies(), copies_work);
    let_copies_settle();
  };
  prepare();
  if (!unlock_and_lock(bare_work) || !unlock_and_lock(copies_work)) {
    state.SkipWithError("an unlock or a lock failed");
    return;
  }
  Measured bare;
  Measured copies;
  bool bare_first = true;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    // The first measure after the wait finds the processor idle and its caches cold: each folder
    // goes first in every other turn.
    std::optional<Measured> without;
    std::optional<Measured> with;
    if (bare_first) {
      without = unlock_and_lock(bare_work);
      with = unlock_and_lock(copies_work);
    } else {
      with = unlock_and_lock(copies_work);
      without = unlock_and_lock(bare_work);
    }
    bare_first = !bare_first;
    state.ResumeTiming();
    if (!without || !with) {
      state.SkipWithError("an unlock or a lock failed");
      return;
    }
    bare.unlock += without->unlock;
    bare.lock += without->lock;
    copies.unlock += with->unlock;
    copies.lock += with->lock;
    state.SetIterationTime((without->unlock + without->lock + with->unlock + with->lock) / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["unlock_bare_ms"] = bare.unlock / n;
  state.counters["unlock_copies_ms"] = copies.unlock / n;
  state.counters["unlock_ratio"] = copies.unlock / bare.unlock;
  state.counters["lock_bare_ms"] = bare.lock / n;
  state.counters["lock_copies_ms"] = copies.lock / n;
  state.counters["lock_ratio"] = copies.lock / bare.lock;
}
BENCHMARK(BM_FirstUnlockAndLockWithAndWithoutCopies)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
