// The child of the crash test: saves generation after generation of the vault in the data folder
// given as the first argument, starting with the generation given as the second, and reports each
// finished save as one line on standard output, until it is killed.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes/fake_environment.hpp"
#include "infrastructure/storage/crash_test_content.hpp"
#include "infrastructure/storage/vault_file_store.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto paths = quillora::StoragePaths::create(argv[1], quillora::testing::MapEnvironment{});
  if (!paths) return 3;
  quillora::VaultFileStore store(*paths);
  for (std::uint64_t generation = std::strtoull(argv[2], nullptr, 10);; ++generation) {
    if (!store.save(quillora::testing::crash_test_content(generation))) return 4;
    const std::string line = std::to_string(generation) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 5;
  }
}
