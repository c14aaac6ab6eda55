// Import at its limits.
//
// BM_PrepareImportOfA256MiBFile: prepare_import of a transfer file just under the 256 MiB the file
// dialog accepts (3,300 secure notes of 60,000 characters), with the real transfer cipher (one
// Argon2id derivation at the export's 64 MiB). The file is read from disk, as the program's dialog
// hands it over (an open file read in pieces). Goal: the import's peak memory stays under three times
// the file's size; reported as the counter peak_per_file_byte (resident high-water mark while
// preparing, above the process before, over the file's size). The high-water mark is reset through
// /proc/self/clear_refs before each run.
//
// BM_CommitImportOf10000Duplicates: commit_import of 10,000 web records into a vault of 10,000 web
// credentials with duplicate detection on, each record a duplicate of a stored credential (the
// worst case of the duplicate test), overwriting; on the in-memory port fakes.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "application/use_cases/vault_service.hpp"
#include "fakes/vault_service_fixture.hpp"
#include "infrastructure/crypto/crypto_transfer_cipher.hpp"

namespace quillora {
namespace {

constexpr std::string_view kExportPassword = "benchmark export password";

// A resident-size figure of /proc/self/status ("VmRSS", "VmHWM"), in bytes; 0 when unavailable.
std::uint64_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  return 0;
}

bool reset_high_water_mark() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
  return static_cast<bool>(clear_refs.flush());
}

std::vector<std::uint8_t> large_file() {
  SystemRandomSource random;
  CryptoTransferCipher cipher(random);
  CredentialTransferPackage package{TRANSFER_PAYLOAD_VERSION, UtcInstant{1'714'550'400, 0}, {}};
  const std::string content(60'000, 'n');
  for (int i = 0; i < 3'300; ++i) {
    auto& note = package.credentials.emplace_back().data.emplace<CredentialTransferRecord::SecureNote>();
    note.name = SecretString("Nota " + std::to_string(i));
    note.content = SecretString(content);
  }
  const SecretBytes text = serialize_transfer_package(package);
  package.credentials.clear();
  return *cipher.seal(kExportPassword, text);
}

// An open file read in pieces, as the import dialog hands it over.
class FileSource final : public json::ByteSource {
 public:
  explicit FileSource(int fd) noexcept : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  std::optional<std::size_t> read(std::span<char> buffer) noexcept override {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    return static_cast<std::size_t>(n);
  }

 private:
  int fd_;
};

std::size_t file_bytes = 0;

// `bytes` written to a temporary file (unlinked at once), opened for reading; null on failure.
std::shared_ptr<json::ByteSource> file_on_disk(std::vector<std::uint8_t> bytes) {
  char path[] = "/tmp/quillora-import-bench-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return nullptr;
  ::unlink(path);
  file_bytes = bytes.size();
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  std::vector<std::uint8_t>().swap(bytes);
  if (!written || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<FileSource>(fd);
}

// The fixture's ports, with the real transfer cipher in place of the fake.
struct RealCipherService {
  testing::VaultServiceFixture fakes;
  SystemRandomSource random;
  VaultService service{VaultServicePorts{
      fakes.repository, fakes.cipher, fakes.clipboard, std::make_shared<CryptoTransferCipher>(random),
      fakes.file_dialogs, fakes.backups, fakes.storage, fakes.watcher, fakes.windows_hello, fakes.utc_clock,
      fakes.monotonic_clock, fakes.random, fakes.hasher}};
};

void BM_PrepareImportOfA256MiBFile(benchmark::State& state) {
  RealCipherService s;
  if (!s.service.create_vault(testing::VaultServiceFixture::kPassword)) {
    state.SkipWithError("no vault");
    return;
  }
  double peak_per_file_byte = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<json::ByteSource> file = file_on_disk(large_file());
    const double file_size = static_cast<double>(file_bytes);
    if (!file || file_bytes > 268'435'456) {
      state.SkipWithError("no file, or one larger than the dialog accepts");
      return;
    }
    s.fakes.file_dialogs->pick_answers.push_back(SelectedImportFile{"/tmp/large.qz", std::move(file)});
    const double without_file = static_cast<double>(status_bytes("VmRSS"));
    if (!reset_high_water_mark()) {
      state.SkipWithError("cannot reset the resident high-water mark");
      return;
    }
    state.ResumeTiming();

    auto preview = s.service.prepare_import(kExportPassword);

    state.PauseTiming();
    const double peak = static_cast<double>(status_bytes("VmHWM"));
    if (!preview || preview->total_credentials != 3'300) {
      state.SkipWithError("the import was refused");
      return;
    }
    peak_per_file_byte = (peak - without_file) / file_size;
    state.counters["file_MiB"] = file_size / (1024.0 * 1024.0);
    if (!s.service.cancel_import(preview->import_session_id->to_string())) state.SkipWithError("cancel failed");
    state.ResumeTiming();
  }
  state.counters["peak_per_file_byte"] = peak_per_file_byte;
}
BENCHMARK(BM_PrepareImportOfA256MiBFile)->Iterations(1)->Unit(benchmark::kMillisecond);

std::vector<CredentialTransferRecord> web_records(std::string_view name, std::string_view url_prefix,
                                                  std::string_view user_prefix) {
  std::vector<CredentialTransferRecord> records;
  for (int i = 0; i < 10'000; ++i) {
    const std::string n = std::to_string(i);
    auto& web = records.emplace_back().data.emplace<CredentialTransferRecord::Web>();
    web.name = SecretString(std::string(name) + n);
    web.url = SecretString(std::string(url_prefix) + n + ".example.com ");
    web.username = SecretString(std::string(user_prefix) + n);
    web.password = "Contraseña";
  }
  return records;
}

Result<ImportPreview> prepare(testing::VaultServiceFixture& f, const std::vector<CredentialTransferRecord>& records) {
  const SecretBytes text = serialize_transfer_package({TRANSFER_PAYLOAD_VERSION, UtcInstant{1'714'550'400, 0}, records});
  f.file_dialogs->pick_answers.push_back(
      SelectedImportFile{"/tmp/import.qz", json::bytes_source(*f.transfer_cipher->seal(kExportPassword, text))});
  return f.service.prepare_import(kExportPassword);
}

void BM_CommitImportOf10000Duplicates(benchmark::State& state) {
  testing::VaultServiceFixture f;
  f.create_unlocked();
  // The stored credentials come in through an import too: one save instead of 10,000.
  const auto stored = prepare(f, web_records("Cuenta ", "https://servicio-", "Usuario"));
  if (!stored || !f.service.commit_import(stored->import_session_id->to_string(), false, DuplicateStrategy::Skip)) {
    state.SkipWithError("no vault to import into");
    return;
  }
  const auto records = web_records("Importada ", " HTTPS://Servicio-", "usuario");
  for (auto _ : state) {
    state.PauseTiming();
    const auto preview = prepare(f, records);
    if (!preview || preview->duplicate_credentials != 10'000) {
      state.SkipWithError("unexpected preview");
      return;
    }
    state.ResumeTiming();
    const auto counts =
        f.service.commit_import(preview->import_session_id->to_string(), true, DuplicateStrategy::Overwrite);
    if (!counts || counts->overwritten_credentials != 10'000) state.SkipWithError("unexpected commit");
  }
}
BENCHMARK(BM_CommitImportOf10000Duplicates)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
