#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "infrastructure/storage/temp_folder.hpp"

namespace quillora {
namespace {

class Socket {
 public:
  explicit Socket(int family) : fd_(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// The proxy must refuse at once rather than hang, or every request of the page would wait for a
// time-out instead of failing.
TEST(ClosedLoopbackPortTest, RefusesAConnectionAtOnce) {
  const ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 1) << "no port could be held here";
  const Socket client(AF_INET);
  const auto address = loopback(closed.port());
  errno = 0;
  EXPECT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), -1);
  EXPECT_EQ(errno, ECONNREFUSED) << std::strerror(errno);
}

// Another program of the same user binding the port would become the proxy and receive every request.
TEST(ClosedLoopbackPortTest, NoOtherSocketCanBindItsPortWhateverReuseItAsksFor) {
  const ClosedLoopbackPort closed;
  ASSERT_NE(closed.port(), 1) << "no port could be held here";
  struct Case {
    const char* name;
    int family;
    const char* address;
    std::vector<int> options;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", AF_INET, "127.0.0.1", {}},
      {"127.0.0.1 with address reuse", AF_INET, "127.0.0.1", {SO_REUSEADDR}},
      {"127.0.0.1 with port reuse", AF_INET, "127.0.0.1", {SO_REUSEPORT}},
      {"any address with both reuses", AF_INET, "0.0.0.0", {SO_REUSEADDR, SO_REUSEPORT}},
      {"any IPv6 address, IPv4 too, with both reuses", AF_INET6, "::", {SO_REUSEADDR, SO_REUSEPORT}},
  };
  for (const auto& c : cases) {
    const Socket other(c.family);
    if (other.fd() < 0 && errno == EAFNOSUPPORT) continue;  // a system without IPv6
    ASSERT_GE(other.fd(), 0) << c.name;
    const int on = 1;
    for (const int option : c.options) ::setsockopt(other.fd(), SOL_SOCKET, option, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (c.family == AF_INET) {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      *v4 = loopback(closed.port());
      ::inet_pton(AF_INET, c.address, &v4->sin_addr);
      length = sizeof(sockaddr_in);
    } else {
      const int off = 0;
      ::setsockopt(other.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(closed.port());
      ::inet_pton(AF_INET6, c.address, &v6->sin6_addr);
      length = sizeof(sockaddr_in6);
    }
    errno = 0;
    EXPECT_EQ(::bind(other.fd(), reinterpret_cast<const sockaddr*>(&address), length), -1) << c.name;
    EXPECT_EQ(errno, EADDRINUSE) << c.name << ": " << std::strerror(errno);
  }
}

// The first library that defines a function is the one every caller reaches, so the refusal comes
// first; a user's own preloads still load, after it.
TEST(NameLookupRefusalTest, ComesFirstInThePreloadListAndKeepsTheUsersOwn) {
  const std::string library = "/opt/quillora/lib/quillora/quillora-name-lookup-refusal.so";
  struct Case {
    const char* users;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {nullptr, library},
      {"", library},
      {"/usr/lib/libmine.so", library + ":/usr/lib/libmine.so"},
      {"libone.so libtwo.so", library + ":libone.so libtwo.so"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preload_list(library, c.users), c.expected) << (c.users == nullptr ? "(unset)" : c.users);
  }
}

// The loader only warns about a preload it cannot load, and starts the process without it.
TEST(NameLookupRefusalTest, IsCheckedToLoadAndToStandInForGetaddrinfoItself) {
  const testing::TempFolder folder;
  const auto file = [&folder](const char* name, std::string_view content) {
    testing::write_file(folder / name, content);
    return (folder / name).string();
  };
  // The C++ library loads, and finds getaddrinfo only in the C library it depends on.
  Dl_info cxx_library{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::terminate), &cxx_library), 0);
  struct Case {
    const char* name;
    std::string library;
    bool loads;
  };
  const std::vector<Case> cases = {
      {"the build's own", QUILLORA_NAME_LOOKUP_REFUSAL_BUILT, true},
      {"an empty file", file("empty.so", ""), false},
      {"a text", file("text.so", std::string(100, 'x')), false},
      {"another library", cxx_library.dli_fname, false},
  };
  for (const auto& c : cases) {
    if (c.loads) {
      EXPECT_NO_THROW(check_name_lookup_refusal_loads(c.library)) << c.name;
      continue;
    }
    try {
      check_name_lookup_refusal_loads(c.library);
      ADD_FAILURE() << c.name << " was taken";
    } catch (const std::runtime_error& refusal) {
      EXPECT_THAT(refusal.what(), ::testing::StartsWith("its name-lookup refusal library, which keeps the web "
                                                         "view's processes from looking up host names, cannot be "
                                                         "loaded: "))
          << c.name;
      EXPECT_THAT(refusal.what(), ::testing::HasSubstr(c.library)) << c.name;
    }
  }
}

// The preload changes this process's environment, put back after each test (each runs in a process
// of its own). Its links go to a runtime folder of the test's own in /tmp: the temporary folder of
// the tests may lie in /dev/shm, which the preload passes over since WebKit's sandbox cannot show it.
class ChildProcessPreloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LD_PRELOAD", "XDG_RUNTIME_DIR"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    std::string root = "/tmp/quillora-preload-test-XXXXXX";
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    root_ = root;
    runtime_ = root_ / "runtime";
    std::filesystem::create_directory(runtime_);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("XDG_RUNTIME_DIR");
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  // A file standing for the library at `relative` below the test's folder.
  std::string library(const std::filesystem::path& relative) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    testing::write_file(path, "a library");
    return path.string();
  }

  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The loader splits its list at colons and spaces: such a path would load nothing, silently.
TEST_F(ChildProcessPreloadTest, PreloadsALibraryWhosePathTheLoaderWouldSplitThroughALinkThatGoesWithIt) {
  struct Case {
    const char* folder;
    bool linked;
  };
  for (const auto& c : {Case{"My Apps", true}, Case{"tools:1", true}, Case{"apps", false}}) {
    const auto path = library(std::filesystem::path(c.folder) / "lib" / "refusal.so");
    const auto real = std::filesystem::canonical(path).string();
    ::setenv("LD_PRELOAD", "/usr/lib/libmine.so", 1);
    std::filesystem::path link_folder;
    {
      const ChildProcessPreload preload(path);
      const std::string list = std::getenv("LD_PRELOAD");
      const std::string preloaded = list.substr(0, list.find(':'));
      EXPECT_EQ(list, preloaded + ":/usr/lib/libmine.so") << c.folder;
      if (!c.linked) {
        EXPECT_EQ(preloaded, path) << c.folder;
        EXPECT_EQ(preload.sandbox_paths(), std::vector<std::string>{path}) << c.folder;
        EXPECT_TRUE(std::filesystem::is_empty(runtime_)) << c.folder;
        continue;
      }
      EXPECT_EQ(preloaded.find(' '), std::string::npos) << c.folder;
      EXPECT_EQ(std::filesystem::read_symlink(preloaded), real) << c.folder;
      link_folder = std::filesystem::path(preloaded).parent_path();
      EXPECT_EQ(link_folder.parent_path(), runtime_) << c.folder;
      EXPECT_EQ(std::filesystem::status(link_folder).permissions(), std::filesystem::perms::owner_all) << c.folder;
      EXPECT_EQ(preload.sandbox_paths(), (std::vector<std::string>{real, link_folder.string()})) << c.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(link_folder)) << c.folder;
  }
}

// WebKit's sandbox makes /dev anew, so a library below it (a program unpacked in /dev/shm) would be
// left out of every web process: a copy of it is preloaded instead, from a folder that goes with it.
TEST_F(ChildProcessPreloadTest, PreloadsACopyOfALibraryTheSandboxCannotShow) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  std::string shm = "/dev/shm/quillora-preload-test-XXXXXX";
  ASSERT_NE(::mkdtemp(shm.data()), nullptr);
  const auto path = std::filesystem::path(shm) / "refusal.so";
  testing::write_file(path, "a library");
  ::unsetenv("LD_PRELOAD");
  std::filesystem::path folder;
  {
    const ChildProcessPreload preload(path.string());
    const std::string preloaded = std::getenv("LD_PRELOAD");
    EXPECT_FALSE(std::filesystem::is_symlink(preloaded));
    EXPECT_EQ(testing::read_text(preloaded), "a library");
    folder = std::filesystem::path(preloaded).parent_path();
    EXPECT_EQ(folder.parent_path(), runtime_);
    EXPECT_EQ(preload.sandbox_paths(), std::vector<std::string>{folder.string()});
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::filesystem::remove_all(shm);
}

// A program that crashed, or was killed, never removed its link: the next start does.
TEST_F(ChildProcessPreloadTest, RemovesTheLinkFoldersOfProcessesThatHaveEnded) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const auto folder_of = [this](pid_t owner) {
    const auto folder = runtime_ / ("quillora-preload-" + std::to_string(owner) + "-abcdef");
    std::filesystem::create_directory(folder);
    std::filesystem::create_symlink("/nowhere/refusal.so", folder / "refusal.so");
    return folder;
  };
  const auto abandoned = folder_of(ended);
  const auto running = folder_of(::getpid());

  const ChildProcessPreload preload(library(std::filesystem::path("My Apps") / "refusal.so"));
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  EXPECT_TRUE(std::filesystem::exists(running));
}

}  // namespace
}  // namespace quillora
