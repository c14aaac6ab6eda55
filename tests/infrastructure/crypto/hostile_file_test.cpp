// Files made to cost memory: vault and transfer files whose envelopes hold what their records do not
// have (a huge unknown array, a million keys, nesting at the depth limit), and files over their size
// caps. Each is opened in a child process under a fixed address-space limit (1 GiB), so a reader that
// builds what the format does not have runs out of it there. What the Parts skip (an undeclared member
// with its value, whatever it is) still opens; everything else is refused with its code. Under
// AddressSanitizer, which reserves terabytes of address space at start, no limit is set, the huge
// parts are smaller and the last test is skipped (its figures would mean nothing); the outcomes are
// checked all the same.
//
// The last test shows the bound on a hostile import: `prepare_import` of a 256 MiB `.qz` file
// whose envelope holds a huge unknown array, through the command driver, answering in under a second
// and under 300 MB peak. It prints both figures and checks the memory bound; the time is not asserted
// (a loaded machine may be slow).

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "address_sanitizer.hpp"
#include "domain/vault.hpp"
#include "domain/vault_envelope.hpp"
#include "end_to_end/driver_process.hpp"
#include "fakes/fake_environment.hpp"
#include "infrastructure/crypto/crypto_vault_cipher.hpp"
#include "infrastructure/crypto/crypto_transfer_cipher.hpp"
#include "infrastructure/crypto/vault_key.hpp"
#include "infrastructure/dialogs/credential_file_dialogs.hpp"
#include "infrastructure/dialogs/scripted_file_chooser.hpp"
#include "infrastructure/storage/temp_folder.hpp"
#include "infrastructure/storage/vault_file_store.hpp"


namespace quillora {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kAddressSpaceLimit = std::size_t{1} << 30;
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The sizes of the huge parts. Under the sanitizers, which run slowly and set no limit to check, they
// are smaller: there the point is that every path runs clean.
constexpr std::size_t kHuge = QUILLORA_ADDRESS_SANITIZER ? 8 * kMiB : 100 * kMiB;
constexpr std::size_t kImportFileSize = QUILLORA_ADDRESS_SANITIZER ? 16 * kMiB : kMaxImportFileBytes;
constexpr std::string_view kVaultPassword = "hostile files vault password";
constexpr std::string_view kExportPassword = "hostile files export password";

// What a child reports: "OK" or the AppError code, how long the opening took, and the child's peak
// resident memory once the file was made and once it was opened.
struct ChildOutcome {
  std::string answer;
  double seconds = 0;
  long made_kib = 0;
  long peak_kib = 0;
};

long peak_resident_kib_of_self() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Makes a file with `make` and opens it with `open` in a forked child, under the address-space limit
// unless this is a sanitizer build. `open` answers "OK" or an AppError code. A child that dies (out of
// memory, say) answers how it died.
using FileBytes = std::vector<std::uint8_t>;

FileBytes bytes_of(const std::string& text) { return FileBytes(text.begin(), text.end()); }

ChildOutcome run_in_limited_child(const std::function<FileBytes()>& make,
                                  const std::function<std::string(FileBytes)>& open) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (!QUILLORA_ADDRESS_SANITIZER) {
      const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    }
    // The child must never return into the test program: anything thrown ends it here.
    FileBytes file;
    try {
      file = make();
    } catch (...) {
      ::_exit(5);
    }
    const long made_kib = peak_resident_kib_of_self();
    const auto start = std::chrono::steady_clock::now();
    std::string answer;
    try {
      answer = open(std::move(file));  // handed over, as the import hands it to the cipher
    } catch (const std::bad_alloc&) {
      answer = "OUT_OF_MEMORY";
    } catch (...) {
      answer = "EXCEPTION";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[256];
    const int length = std::snprintf(line, sizeof line, "%s %.3f %ld %ld", answer.c_str(), seconds, made_kib,
                                      peak_resident_kib_of_self());
    if (::write(pipe_fds[1], line, static_cast<std::size_t>(length)) != length) ::_exit(4);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ChildOutcome outcome;
  char answer[128] = {};
  if (std::sscanf(report.c_str(), "%127s %lf %ld %ld", answer, &outcome.seconds, &outcome.made_kib,
                  &outcome.peak_kib) == 4) {
    outcome.answer = answer;
  } else {
    outcome.answer = WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                     : WEXITSTATUS(status) == 5 ? "could not make the file"
                                                : "exited with " + std::to_string(WEXITSTATUS(status));
  }
  return outcome;
}

std::string code_of(const AppError& error) { return std::string(error.code()); }

// What goes into a file just after the first `after` in it (at its start when `after` is empty):
// `head`, then `unit` repeated `count` times (its last comma left out), then `tail`.
struct Insert {
  std::string_view after;
  std::string head;
  std::string unit;
  std::size_t count = 0;
  std::string tail;
};

// `file` with `insert` in it, built in place: making a huge file takes only its own size.
FileBytes with_insert(std::string_view file, const Insert& insert) {
  const std::size_t at = insert.after.empty() ? 0 : file.find(insert.after) + insert.after.size();
  if (!insert.after.empty() && at < insert.after.size()) std::abort();
  const bool drop_comma = insert.count > 0 && insert.unit.ends_with(',');
  FileBytes out;
  out.reserve(file.size() + insert.head.size() + insert.count * insert.unit.size() + insert.tail.size());
  const auto append = [&](std::string_view text) { out.insert(out.end(), text.begin(), text.end()); };
  append(file.substr(0, at));
  append(insert.head);
  // The repeats are copied from those already written, doubling each time: appending a two-byte
  // unit fifty million times, one at a time, took most of these tests' time.
  const std::size_t repeats_at = out.size();
  const std::size_t repeats_size = insert.count * insert.unit.size();
  if (insert.count > 0) {
    append(insert.unit);
    out.resize(repeats_at + repeats_size);
    const auto repeats = out.begin() + static_cast<std::ptrdiff_t>(repeats_at);
    for (std::size_t done = insert.unit.size(); done < repeats_size;) {
      const std::size_t copy = std::min(done, repeats_size - done);
      std::copy_n(repeats, copy, repeats + static_cast<std::ptrdiff_t>(done));
      done += copy;
    }
  }
  if (drop_comma) out.pop_back();
  append(insert.tail);
  append(file.substr(at));
  return out;
}

// How many `unit`s make about `bytes`.
std::size_t units(std::string_view unit, std::size_t bytes) { return bytes / unit.size(); }

std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A transfer file of `size` bytes (as large as an import file may be: 256 MiB), nearly all of it an
// unknown array of zeros: "x":[0,0,...,0   ] (spaces make up the size).
FileBytes filled_to(std::string_view file, std::size_t size) {
  const std::string_view head = "\"x\":[";
  const std::string_view tail = "],\n";
  const std::size_t array_bytes = size - file.size() - head.size() - tail.size();
  const std::size_t zeros = (array_bytes + 1) / 2;  // "0,0,...,0" is 2n - 1 characters
  const std::string padding(array_bytes - (2 * zeros - 1), ' ');
  return with_insert(file, {"{\n", std::string(head), "0,", zeros, padding + std::string(tail)});
}

// A vault file of one credential, sealed with the cheapest key derivation a vault file allows, so that
// each opening is quick.
std::string small_vault_file() {
  SystemRandomSource random;
  SystemUtcClock clock;
  CryptoVaultCipher cipher(random);
  Vault vault = Vault::create(random, clock);
  vault.credentials.push_back(Credential::new_secure_note(random, clock, SecretString("Nota"),
                                                          SecretString("contenido"), std::nullopt, false));
  std::vector<std::uint8_t> salt(VAULT_SALT_LEN, 7);
  auto key = derive_vault_key(kVaultPassword, salt, KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, KDF_PARALLELISM_MIN);
  if (!key) std::abort();
  const VaultKeyMaterial material{std::move(*key), salt, KDF_MEMORY_KIB_MIN, KDF_ITERATIONS_MIN, KDF_PARALLELISM_MIN};
  auto file = cipher.seal(vault, material);
  if (!file) std::abort();
  return std::string(file->begin(), file->end());
}

std::string open_vault(FileBytes file) {
  SystemRandomSource random;
  CryptoVaultCipher cipher(random);
  auto opened = cipher.open_with_password(file, kVaultPassword);
  if (!opened) return code_of(opened.error());
  return opened->vault.credentials.size() == 1 ? "OK" : "WRONG_VAULT";
}

// A transfer file of a tiny package, sealed by the program's own transfer cipher.
std::string small_transfer_file() {
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  auto file = cipher.seal(kExportPassword, SecretBytes{'{', '}'});
  if (!file) std::abort();
  return std::string(file->begin(), file->end());
}

std::string open_transfer(FileBytes file, std::string_view password = kExportPassword) {
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  auto opened = cipher.open(password, std::move(file));
  if (!opened) return code_of(opened.error());
  return opened->size() == 2 ? "OK" : "WRONG_PAYLOAD";
}

void report(const char* name, const ChildOutcome& outcome) {
  std::printf("  %-50s %-20s %6.3f s, peak %6.1f MiB (%6.1f MiB with the file made)\n", name,
              outcome.answer.c_str(), outcome.seconds, static_cast<double>(outcome.peak_kib) / 1024.0,
              static_cast<double>(outcome.made_kib) / 1024.0);
}

struct HostileCase {
  const char* name;
  std::function<FileBytes(const std::string& file)> make;  // from the untouched file's text
  const char* answer;
};

std::string million_keys(std::string_view value) {
  std::string keys;
  for (int i = 0; i < 1'000'000; ++i) keys.append("\"k").append(std::to_string(i)).append("\":").append(value).append(",");
  return keys;
}

TEST(HostileFiles, VaultEnvelopesAreReadWithoutBuildingWhatTheFormatDoesNotHave) {
  const std::string file = small_vault_file();
  ASSERT_EQ(open_vault(bytes_of(file)), "OK");
  const std::size_t huge = kHuge;
  const std::string deepest = nested_arrays(126) + ",";  // under "x", itself at depth 2: depth 128
  const HostileCase cases[] = {
      // Undeclared members are skipped with their values, as the envelope format says: the vault opens.
      {"huge unknown array beside the header",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"x\":[", "0,", units("0,", huge), "],\n"}); },
       "OK"},
      {"huge unknown array in the header",
       [&](const std::string& f) { return with_insert(f, {"\"header\": {", "\"c\":[[", "0,", units("0,", huge), "]],"}); },
       "OK"},
      {"a million unknown keys in the header",
       [&](const std::string& f) { return with_insert(f, {"\"header\": {", million_keys("[{}]"), "", 0, ""}); }, "OK"},
      {"nesting at the depth limit, over and over",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"x\":[", deepest, units(deepest, huge), "],"}); },
       "OK"},
      {"huge escaped text beside the header",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"t\":\"", "\\n\\u00e9", units("\\n\\u00e9", huge), "\","}); },
       "OK"},
      {"huge number beside the header",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"n\":0.", "5", huge, "e-3,"}); }, "OK"},
      // Everything else is refused.
      {"nesting one beyond the depth limit",
       [&](const std::string& f) {
         return with_insert(f, {"{\n", "\"x\":[", deepest, units(deepest, huge), "," + nested_arrays(127) + "],"});
       },
       "VAULT_CORRUPTED"},
      {"huge array for the salt",
       [&](const std::string& f) { return with_insert(f, {"\"header\": {", "\"salt\":[", "0,", units("0,", huge), "],"}); },
       "VAULT_CORRUPTED"},
      {"huge array as the whole envelope",
       [&](const std::string& f) { return with_insert("", {"", "[" + f + ",", "0,", units("0,", huge), "]"}); },
       "VAULT_CORRUPTED"},
      {"millions of repeats of a declared key",
       [&](const std::string& f) {
         const std::string unit = "\"magic\":\"QUILLORA\",";
         return with_insert(f, {"\"header\": {", "", unit, units(unit, std::min(30 * kMiB, kHuge)), ","});
       },
       "VAULT_CORRUPTED"},
      {"huge unknown array cut short",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"x\":[", "0,", units("0,", huge), ","}); },
       "VAULT_CORRUPTED"},
      {"huge number out of range beside the header",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"n\":", "9", huge, ","}); }, "VAULT_CORRUPTED"},
  };
  std::printf("vault files, huge parts of %zu MiB (address space limited to %zu MiB: %s)\n", kHuge / kMiB,
              kAddressSpaceLimit / kMiB, QUILLORA_ADDRESS_SANITIZER ? "no, sanitizer build" : "yes");
  for (const HostileCase& c : cases) {
    const ChildOutcome outcome = run_in_limited_child([&] { return c.make(file); }, open_vault);
    report(c.name, outcome);
    EXPECT_EQ(outcome.answer, c.answer) << c.name;
  }

  // A vault file over the cap is refused before it is read: a sparse file of one byte more.
  testing::TempFolder folder;
  auto paths = StoragePaths::create(folder.path() / "data", testing::MapEnvironment{});
  ASSERT_TRUE(paths.has_value());
  {
    std::ofstream out(folder.path() / "data" / "vault.quillora", std::ios::binary);
    out << file;
  }
  fs::resize_file(folder.path() / "data" / "vault.quillora", VAULT_FILE_MAX_BYTES + 1);
  const ChildOutcome over_cap = run_in_limited_child([] { return FileBytes(); }, [&](FileBytes) {
    VaultFileStore store(*paths);
    auto loaded = store.load();
    return loaded ? std::string("READ") : code_of(loaded.error());
  });
  report("file one byte over the cap", over_cap);
  EXPECT_EQ(over_cap.answer, "VAULT_CORRUPTED");
  fs::resize_file(folder.path() / "data" / "vault.quillora", file.size());
  VaultFileStore store(*paths);
  ASSERT_TRUE(store.load().has_value());
}

TEST(HostileFiles, TransferEnvelopesAreReadWithoutBuildingWhatTheFormatDoesNotHave) {
  const std::string file = small_transfer_file();
  ASSERT_EQ(open_transfer(bytes_of(file)), "OK");
  const std::size_t huge = kHuge;
  const std::string deepest = nested_arrays(126) + ",";
  const HostileCase cases[] = {
      {"import-size file of unknown array, right password", [](const std::string& f) { return filled_to(f, kImportFileSize); },
       "OK"},
      {"a million unknown keys in the header",
       [&](const std::string& f) { return with_insert(f, {"\"header\": {", million_keys("null"), "", 0, ""}); }, "OK"},
      {"nesting at the depth limit, over and over",
       [&](const std::string& f) { return with_insert(f, {"{\n", "\"x\":[", deepest, units(deepest, huge), "],"}); },
       "OK"},
      {"nesting one beyond the depth limit",
       // "kdf" is depth 3 and "x" depth 4: its contents reach depth 129.
       [&](const std::string& f) { return with_insert(f, {"\"kdf\": {", "\"x\":[" + nested_arrays(125) + "],", "", 0, ""}); },
       "INVALID_IMPORT_FILE"},
      {"huge array for the nonce",
       [&](const std::string& f) { return with_insert(f, {"\"header\": {", "\"nonce\":[", "0,", units("0,", huge), "],"}); },
       "INVALID_IMPORT_FILE"},
  };
  std::printf("transfer files, huge parts of %zu MiB, import size %zu MiB (address space limited to %zu MiB: %s)\n",
              kHuge / kMiB, kImportFileSize / kMiB, kAddressSpaceLimit / kMiB,
              QUILLORA_ADDRESS_SANITIZER ? "no, sanitizer build" : "yes");
  for (const HostileCase& c : cases) {
    const ChildOutcome outcome =
        run_in_limited_child([&] { return c.make(file); }, [](FileBytes f) { return open_transfer(std::move(f)); });
    report(c.name, outcome);
    EXPECT_EQ(outcome.answer, c.answer) << c.name;
  }
  const ChildOutcome wrong =
      run_in_limited_child([&] { return filled_to(file, kImportFileSize); },
                           [](FileBytes f) { return open_transfer(std::move(f), "another password!"); });
  report("import-size file of unknown array, another password", wrong);
  EXPECT_EQ(wrong.answer, "INVALID_IMPORT_FILE");

  // A file over the cap is refused by the import dialog before it is read.
  testing::TempFolder folder;
  const fs::path big = folder.path() / "grande.qz";
  {
    std::ofstream out(big, std::ios::binary);
    out << file;
  }
  fs::resize_file(big, kMaxImportFileBytes + 1);
  const ChildOutcome over_cap = run_in_limited_child([] { return FileBytes(); }, [&](FileBytes) {
    auto chooser = std::make_shared<testing::ScriptedFileChooser>();
    chooser->answer_path(big);
    CredentialFileDialogs dialogs(chooser);
    auto picked = dialogs.pick_import_file();
    return picked ? std::string("READ") : code_of(picked.error());
  });
  report("file one byte over the cap", over_cap);
  EXPECT_EQ(over_cap.answer, "INVALID_IMPORT_FILE");
}

// The resident peak of a process so far, from /proc.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(HostileFiles, PrepareImportOfA256MiBHostileFileAnswersQuicklyAndSmall) {
  if (QUILLORA_ADDRESS_SANITIZER) GTEST_SKIP() << "a sanitizer build's time and memory figures mean nothing";
  testing::TempFolder folder;
  const fs::path hostile = folder.path() / "hostil.qz";
  {
    const FileBytes bytes = filled_to(small_transfer_file(), kMaxImportFileBytes);
    ASSERT_EQ(bytes.size(), kMaxImportFileBytes);
    std::ofstream out(hostile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  testing::DriverProcess driver(QUILLORA_COMMAND_DRIVER, folder.path() / "data");
  ASSERT_EQ(driver.call(R"({"command":"get_vault_status"})"), R"({"ok":{"state":"notInitialized"}})");
  ASSERT_EQ(driver.call(R"({"command":"@dialog","args":{"open":")" + hostile.string() + "\"}}"), R"({"ok":null})");
  const long before_kib = peak_resident_kib(driver.pid());
  const auto start = std::chrono::steady_clock::now();
  const std::string answer =
      driver.call(R"({"command":"prepare_import","args":{"request":{"exportPassword":"not the export password"}}})");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak_kib = peak_resident_kib(driver.pid());
  EXPECT_EQ(answer, R"({"error":{"code":"INVALID_IMPORT_FILE","message":"No se pudo realizar la importación. Verifica el archivo .qz y la contraseña de exportación."}})");
  std::printf("prepare_import of a %zu MiB hostile .qz file: %.3f s, peak resident %.1f MB (%.1f MB before the call)\n",
              kMaxImportFileBytes / kMiB, seconds, static_cast<double>(peak_kib) * 1024 / 1e6,
              static_cast<double>(before_kib) * 1024 / 1e6);
  // The memory bound is checked (the time is only printed: a loaded machine may be slow). The file
  // itself is 268 MB of it.
  EXPECT_LT(static_cast<double>(peak_kib) * 1024 / 1e6, 300.0);
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace quillora
