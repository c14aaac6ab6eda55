// A small, time-bounded fuzzing driver for targets written against the libFuzzer entry point.
//
// clang's libFuzzer cannot build our code with the g++ 12 standard library here, so the targets are
// built with g++ and the address and undefined-behaviour sanitizers, and this driver feeds them: the
// seed inputs first, then random mutations and splices of the seeds for the time given. It is not
// coverage-guided; it exists to find crashes and sanitizer reports on malformed input. An input that
// kills the process is written to crash-<n>.bin in the working folder, and the driver's random seed is
// printed so that a run can be repeated.
//
//   target [-max_total_time=SECONDS] [-runs=N] [-seed=N] [SEED_FILE_OR_FOLDER ...]
//   target CRASH_FILE         replays one input

#include <sanitizer/common_interface_defs.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Input = std::vector<std::uint8_t>;

const Input* current_input = nullptr;

void save_current_input() {
  if (current_input == nullptr) return;
  static int crashes = 0;
  const std::string name = "crash-" + std::to_string(crashes++) + ".bin";
  if (std::FILE* f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(current_input->data(), 1, current_input->size(), f);
    std::fclose(f);
    std::fprintf(stderr, "fuzz driver: input written to %s\n", name.c_str());
  }
}

Input read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const Input& input) {
  current_input = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  current_input = nullptr;
}

// Byte strings that matter to the text formats we read: JSON punctuation, keywords, numbers at the
// edges of their widths, Base64 padding, UTF-8 lead bytes and a byte-order mark.
const std::string_view kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u0000", "\\ud800", "null", "true",
                                    "false", "0", "-0", "1e400", "3.0", "-1", "18446744073709551616",
                                    "4294967296", "65536", "=", "==", "A", "/", "+", "\xEF\xBB\xBF", "\xC3",
                                    "\xF0\x9F\x98\x80", "\x00", "\r\n", " ", "[[[[[[[[[[[[[[[[[[[["};

Input mutate(const std::vector<Input>& corpus, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : static_cast<std::size_t>(rng() % n); };
  Input data = corpus[pick(corpus.size())];
  const int steps = 1 + static_cast<int>(pick(8));
  for (int i = 0; i < steps; ++i) {
    switch (pick(7)) {
      case 0:  // flip one bit
        if (!data.empty()) data[pick(data.size())] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 1:  // overwrite a byte
        if (!data.empty()) data[pick(data.size())] = static_cast<std::uint8_t>(rng());
        break;
      case 2:  // insert a random byte
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), static_cast<std::uint8_t>(rng()));
        break;
      case 3: {  // erase a range
        if (data.empty()) break;
        const std::size_t at = pick(data.size());
        const std::size_t n = 1 + pick(std::min<std::size_t>(16, data.size() - at));
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 4: {  // duplicate a range
        if (data.empty()) break;
        const std::size_t at = pick(data.size());
        const std::size_t n = 1 + pick(std::min<std::size_t>(64, data.size() - at));
        const Input piece(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), piece.begin(), piece.end());
        break;
      }
      case 5: {  // insert a token
        const std::string_view token = kTokens[pick(std::size(kTokens))];
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(pick(data.size() + 1)), token.begin(), token.end());
        break;
      }
      default: {  // splice with another input
        const Input& other = corpus[pick(corpus.size())];
        if (other.empty()) break;
        const std::size_t cut = pick(data.size() + 1);
        const std::size_t from = pick(other.size());
        data.resize(cut);
        data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
    }
  }
  if (data.size() > (1u << 20)) data.resize(1u << 20);
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  double max_seconds = 10;
  long long max_runs = -1;
  std::uint64_t seed = std::random_device{}();
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("-max_total_time=")) {
      max_seconds = std::atof(argv[i] + 16);
    } else if (arg.starts_with("-runs=")) {
      max_runs = std::atoll(argv[i] + 6);
    } else if (arg.starts_with("-seed=")) {
      seed = std::strtoull(argv[i] + 6, nullptr, 10);
    } else {
      paths.emplace_back(arg);
    }
  }
  __sanitizer_set_death_callback(save_current_input);

  std::vector<Input> corpus{Input{}};
  for (const auto& path : paths) {
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        if (entry.is_regular_file()) corpus.push_back(read_file(entry.path()));
      }
    } else if (std::filesystem::is_regular_file(path)) {
      corpus.push_back(read_file(path));
    } else {
      std::fprintf(stderr, "fuzz driver: no such seed file or folder: %s\n", path.c_str());
      return 2;
    }
  }
  // One file and nothing else: replay it.
  if (paths.size() == 1 && std::filesystem::is_regular_file(paths[0])) {
    run(corpus[1]);
    std::printf("fuzz driver: replayed %s without a crash\n", paths[0].c_str());
    return 0;
  }

  std::printf("fuzz driver: seed %llu, %zu seed inputs, up to %.0f s\n", static_cast<unsigned long long>(seed),
              corpus.size(), max_seconds);
  std::fflush(stdout);
  for (const Input& input : corpus) run(input);

  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(max_seconds);
  long long runs = 0;
  while ((max_runs < 0 || runs < max_runs) && std::chrono::steady_clock::now() < deadline) {
    const Input input = mutate(corpus, rng);
    run(input);
    ++runs;
  }
  std::printf("fuzz driver: %lld mutated inputs, no crash\n", runs);
  return 0;
}
