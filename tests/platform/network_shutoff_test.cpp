#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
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
TEST(NameLookupRefusalTest, IsCheckedToLoadAndToStandInForEveryEntryItself) {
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

// Whether another open of `folder` could take its lock: false while a preload holds it.
bool lock_is_free(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The link folders ("quillora-preload-...") in `place`.
std::vector<std::filesystem::path> link_folders_in(const std::filesystem::path& place) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(place)) {
    if (entry.path().filename().string().starts_with("quillora-preload-")) found.push_back(entry.path());
  }
  return found;
}

// The preload changes this process's environment, put back after each test (each runs in a process
// of its own). Its links go to a runtime folder of the test's own in /tmp: the temporary folder of
// the tests may lie in /dev/shm, which the preload passes over since WebKit's sandbox cannot show it.
class ChildProcessPreloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"LD_PRELOAD", "XDG_RUNTIME_DIR", "TMPDIR"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    std::string root = "/tmp/quillora-test-preload-XXXXXX";
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    root_ = root;
    runtime_ = root_ / "runtime";
    std::filesystem::create_directory(runtime_);
    // Private whatever the umask: a place others may write in is passed over.
    std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"LD_PRELOAD", "XDG_RUNTIME_DIR", "TMPDIR"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    std::filesystem::remove_all(root_);
  }

  // A copy of the built library at `relative` below the test's folder.
  std::string library(const std::filesystem::path& relative) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(QUILLORA_NAME_LOOKUP_REFUSAL_BUILT, path);
    return path.string();
  }

  std::filesystem::path root_;
  std::filesystem::path runtime_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// The loader splits its list at colons and spaces, and rewrites $ORIGIN, $LIB and $PLATFORM: such a
// path would load nothing, with only a warning. It is preloaded through a link whose path holds none
// of them, in a folder that the preload holds locked and removes when it goes; and the check that it
// loads is made through that path (dlopen rewrites those names too: a library in a folder whose name
// holds $LIB was found "missing").
TEST_F(ChildProcessPreloadTest, PreloadsALibraryWhosePathTheLoaderWouldMisreadThroughALinkItHolds) {
  struct Case {
    const char* folder;
    bool linked;
  };
  const Case cases[] = {{"My Apps", true},  {"tools:1", true},       {"apps$LIB", true},
                        {"$ORIGIN", true},  {"x${PLATFORM}y", true}, {"apps", false}};
  for (const auto& c : cases) {
    const auto path = library(std::filesystem::path(c.folder) / "lib" / "refusal.so");
    const auto real = std::filesystem::canonical(path).string();
    ::setenv("LD_PRELOAD", "/usr/lib/libmine.so", 1);
    std::filesystem::path link_folder;
    {
      const ChildProcessPreload preload(path);
      const std::string list = std::getenv("LD_PRELOAD");
      EXPECT_EQ(list, preload.preloaded() + ":/usr/lib/libmine.so") << c.folder;
      if (!c.linked) {
        EXPECT_EQ(preload.preloaded(), path) << c.folder;
        EXPECT_EQ(preload.sandbox_paths(), std::vector<std::string>{path}) << c.folder;
        EXPECT_TRUE(std::filesystem::is_empty(runtime_)) << c.folder;
        continue;
      }
      EXPECT_EQ(preload.preloaded().find_first_of(" :$"), std::string::npos) << c.folder << ": " << preload.preloaded();
      EXPECT_EQ(std::filesystem::read_symlink(preload.preloaded()), real) << c.folder;
      link_folder = std::filesystem::path(preload.preloaded()).parent_path();
      EXPECT_EQ(link_folder.parent_path(), runtime_) << c.folder;
      EXPECT_EQ(std::filesystem::status(link_folder).permissions(), std::filesystem::perms::owner_all) << c.folder;
      EXPECT_FALSE(lock_is_free(link_folder)) << c.folder;
      EXPECT_EQ(preload.sandbox_paths(), (std::vector<std::string>{real, link_folder.string()})) << c.folder;
    }
    EXPECT_FALSE(std::filesystem::exists(link_folder)) << c.folder;
  }
}

// WebKit loads the program's web-process extension with dlopen, which rewrites $LIB and its kin as
// the loader does: from a folder whose path holds one, it is loaded through a link in the preload's
// folder, which the sandbox is shown with the module itself, and which goes with the preload.
TEST_F(ChildProcessPreloadTest, GivesAModuleWhosePathDlopenWouldRewriteAFolderOfLinksToLoadItFrom) {
  const auto as_is = library(std::filesystem::path("apps") / "lib" / "extension" / "module.so");
  const auto module = library(std::filesystem::path("apps$LIB") / "lib" / "extension" / "module.so");
  const auto real_module = std::filesystem::canonical(module).string();
  std::filesystem::path folder;
  {
    // The library needs no link: the folder is made for the module.
    ChildProcessPreload preload(library(std::filesystem::path("apps") / "refusal.so"));
    EXPECT_EQ(preload.loadable_module_folder(as_is), std::filesystem::path(as_is).parent_path().string());
    EXPECT_TRUE(std::filesystem::is_empty(runtime_));
    folder = preload.loadable_module_folder(module);
    EXPECT_EQ(folder.string().find('$'), std::string::npos) << folder;
    EXPECT_EQ(folder.parent_path().parent_path(), runtime_);
    EXPECT_EQ(std::filesystem::read_symlink(folder / "module.so"), real_module);
    EXPECT_FALSE(lock_is_free(folder.parent_path()));
    const auto shown = preload.sandbox_paths();
    EXPECT_THAT(shown, ::testing::Contains(folder.parent_path().string()));
    EXPECT_THAT(shown, ::testing::Contains(real_module));
  }
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path()));
}

// A runtime or temporary folder whose own path the loader would misread is passed over for the next.
TEST_F(ChildProcessPreloadTest, MakesItsLinkFolderOnlyWhereTheLoaderReadsThePathAsWritten) {
  const auto misread_runtime = root_ / "run$LIB";
  const auto misread_temporary = root_ / "tmp$ORIGIN";
  std::filesystem::create_directories(misread_runtime);
  std::filesystem::create_directories(misread_temporary);
  ::setenv("XDG_RUNTIME_DIR", misread_runtime.c_str(), 1);
  ::setenv("TMPDIR", misread_temporary.c_str(), 1);
  const auto path = library(std::filesystem::path("My Apps") / "refusal.so");
  const ChildProcessPreload preload(path);
  const auto folder = std::filesystem::path(preload.preloaded()).parent_path();
  EXPECT_EQ(folder.parent_path(), "/tmp");
  EXPECT_EQ(preload.preloaded().find_first_of(" :$"), std::string::npos) << preload.preloaded();
  EXPECT_TRUE(std::filesystem::is_empty(misread_runtime));
  EXPECT_TRUE(std::filesystem::is_empty(misread_temporary));
}

// Another user who can change what a place holds can rename a new link folder away and put one of
// theirs at its path, holding a link to a library of theirs, before the processes load it; so can
// one who can change a folder on the way to the place. Such a place is passed over, and left as it
// was: here the runtime folder, for the temporary folder. Only root can give a folder to another
// user: run otherwise, those cases are left out.
TEST_F(ChildProcessPreloadTest, MakesItsLinkFolderOnlyWhereNoOtherUserCanChangeWhatThePlaceHolds) {
  using Mode = std::filesystem::perms;
  struct Folder {
    Mode mode;
    bool another_users = false;
  };
  struct Case {
    const char* name;
    // From the outermost folder made to the place itself, each in the one before.
    std::vector<Folder> path;
    bool used;
  };
  const std::vector<Case> cases = {
      {"private", {{Mode(0700)}}, true},
      {"open to all, sticky", {{Mode(01777)}}, true},
      {"open to all", {{Mode(0777)}}, false},
      {"open to its group", {{Mode(0770)}}, false},
      {"another user's", {{Mode(0700), true}}, false},
      {"another user's, open to all, sticky", {{Mode(01777), true}}, false},
      {"private, in a folder open to all", {{Mode(0777)}, {Mode(0700)}}, false},
      {"private, in a sticky folder open to all", {{Mode(01777)}, {Mode(0700)}}, true},
      {"private, in a sticky folder another user owns", {{Mode(01777), true}, {Mode(0700)}}, false},
  };
  const auto path = library(std::filesystem::path("My Apps") / "refusal.so");
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& c = cases[index];
    if (::geteuid() != 0 && std::ranges::any_of(c.path, &Folder::another_users)) continue;
    auto place = root_ / ("case-" + std::to_string(index));
    std::filesystem::create_directory(place);
    for (const auto& folder : c.path) {
      place /= "folder";
      std::filesystem::create_directory(place);
      if (folder.another_users) {
        ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0) << c.name;
      }
      std::filesystem::permissions(place, folder.mode);
    }
    ::setenv("XDG_RUNTIME_DIR", place.c_str(), 1);
    const ChildProcessPreload preload(path);
    EXPECT_EQ(std::filesystem::path(preload.preloaded()).parent_path().parent_path(), c.used ? place : root_) << c.name;
    if (!c.used) {
      EXPECT_TRUE(std::filesystem::is_empty(place)) << c.name;
    }
  }
}

// A start removes a folder that bears a link folder's name only where no other user can change what
// the place holds, and only when it is this user's, nobody else may write in it, and it holds
// nothing but links, a copy of the library and folders of links: anything else is a folder of the
// person's under that name, which keeps all it holds. No link is followed.
TEST_F(ChildProcessPreloadTest, RemovesOnlyTheUsersFoldersThatHoldNothingButWhatALinkFolderHolds) {
  namespace fs = std::filesystem;
  const auto folder = [](const fs::path& path, fs::perms mode = fs::perms::owner_all) {
    fs::create_directory(path);
    fs::permissions(path, mode);
    return path;
  };
  const auto file = [](const fs::path& path, std::string_view text) {
    testing::write_file(path, text);
    return path;
  };
  // Elsewhere, reached through the links of one that goes.
  const auto elsewhere = folder(root_ / "elsewhere");
  const auto kept_file = file(elsewhere / "notes.txt", "kept");

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> fill;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"links, a copy of the library and a folder of links",
       [&](const fs::path& at) {
         fs::create_symlink("/nowhere/refusal.so", at / "refusal.so.link");
         file(at / "refusal.so", "\x7f" "ELF");
         folder(at / "extension");
         fs::create_symlink("/nowhere/module.so", at / "extension" / "module.so");
       },
       true},
      {"links to folders that hold files",
       [&](const fs::path& at) {
         fs::create_directory_symlink(elsewhere, at / "extension");
         fs::create_symlink(kept_file, at / "refusal.so");
       },
       true},
      {"a person's files and folders",
       [&](const fs::path& at) {
         file(at / "main.tex", "\\documentclass{book}");
         folder(at / "chapters");
         file(at / "chapters" / "one.tex", "\\chapter{One}");
       },
       false},
      {"a link beside a file that is no library",
       [&](const fs::path& at) {
         fs::create_symlink("/nowhere/refusal.so", at / "refusal.so");
         file(at / "notes.txt", "mine");
       },
       false},
      {"a folder of links that holds a file",
       [&](const fs::path& at) {
         folder(at / "extension");
         fs::create_symlink("/nowhere/module.so", at / "extension" / "module.so");
         file(at / "extension" / "notes.txt", "mine");
       },
       false},
      {"a folder of links that holds a folder",
       [&](const fs::path& at) { folder(folder(at / "extension") / "inner"); },
       false},
      {"a pipe", [&](const fs::path& at) { ASSERT_EQ(::mkfifo((at / "pipe").c_str(), 0600), 0); }, false},
      {"a folder of links others may write in",
       [&](const fs::path& at) { folder(at / "extension", fs::perms(0777)); },
       false},
      {"links, in a folder others may write in",
       [&](const fs::path& at) {
         fs::create_symlink("/nowhere/refusal.so", at / "refusal.so");
         fs::permissions(at, fs::perms(0777));
       },
       false},
  };
  struct Made {
    fs::path path;
    std::vector<std::string> held;
  };
  std::vector<Made> made;
  const auto make = [&](const fs::path& at, const Case& c) {
    c.fill(folder(at));
    std::vector<std::string> held;
    for (const auto& entry : fs::recursive_directory_iterator(at)) held.push_back(entry.path().string());
    std::ranges::sort(held);
    made.push_back({at, std::move(held)});
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    make(runtime_ / ("quillora-preload-case0" + std::to_string(index)), cases[index]);
  }
  // In a place others may write in (the temporary folder here), even a folder that holds only
  // links stays: another user may have given it its name.
  const auto careless = folder(root_ / "careless", fs::perms(0777));
  ::setenv("TMPDIR", careless.c_str(), 1);
  make(careless / "quillora-preload-abcdef", cases.front());
  // Another user's, holding only links: theirs to remove.
  if (::geteuid() == 0) {
    make(runtime_ / "quillora-preload-others", cases.front());
    ASSERT_EQ(::lchown(made.back().path.c_str(), 65534, 65534), 0);
  }

  const ChildProcessPreload preload(library(fs::path("apps") / "refusal.so"));
  for (std::size_t index = 0; index < made.size(); ++index) {
    const auto& [path, held] = made[index];
    const bool removed = index < cases.size() && cases[index].removed;
    EXPECT_EQ(fs::exists(fs::symlink_status(path)), !removed) << path;
    if (removed || !fs::exists(fs::symlink_status(path))) continue;
    std::vector<std::string> still;
    for (const auto& entry : fs::recursive_directory_iterator(path)) still.push_back(entry.path().string());
    std::ranges::sort(still);
    EXPECT_EQ(still, held) << path;
  }
  EXPECT_EQ(testing::read_text(kept_file), "kept");
  EXPECT_EQ(testing::read_text(made[2].path / "chapters" / "one.tex"), "\\chapter{One}");
}

// What a start does in a mount namespace of its own, made in a child process and set up there by
// `arrange` (as root, with folders and file systems no test may change for the whole machine): its
// first line, "preloaded <path>" or "refused <why>"; then the preload list it leaves; then, once the
// preload has gone, the link folders left in the folders `watched`. Empty where the system gives no
// mount namespace.
std::vector<std::string> start_in_own_mounts(const std::function<std::string()>& arrange,
                                             const std::vector<std::string>& watched) {
  int report[2];
  if (::pipe(report) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string lines;
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
      try {
        const std::string library = arrange();
        ::setenv("LD_PRELOAD", "/usr/lib/libmine.so", 1);
        try {
          const ChildProcessPreload preload(library);
          lines = "preloaded " + preload.preloaded();
        } catch (const std::runtime_error& refusal) {
          lines = std::string("refused ") + refusal.what();
        }
        lines += std::string("\nLD_PRELOAD=") + std::getenv("LD_PRELOAD") + "\nleft:";
        for (const auto& folder : watched) {
          for (const auto& left : link_folders_in(folder)) lines += " " + left.string();
        }
      } catch (const std::exception& failure) {
        lines = std::string("could not be set up: ") + failure.what();
      }
    }
    (void)!::write(report[1], lines.data(), lines.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t got = 0; (got = ::read(report[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; !text.empty() && at <= text.size();) {
    const auto end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// A tmpfs at `folder`, with the options `options` ("mode=0777", "ro", "nr_inodes=1", ...).
std::string mount_tmpfs(const std::string& folder, const std::string& options) {
  std::filesystem::create_directories(folder);
  const bool read_only = options == "ro";
  const unsigned long flags = read_only ? MS_RDONLY : 0;
  if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, read_only ? nullptr : options.c_str()) != 0) {
    throw std::runtime_error("tmpfs at " + folder + ": " + std::strerror(errno));
  }
  return folder;
}

// When no place may hold a link folder, or none can be made in those that may, the start refuses,
// naming each place and why it was passed over or what the system answered there; and it leaves
// neither a folder nor the environment changed. Where the copy cannot be made in one place, it is
// made in the next.
TEST_F(ChildProcessPreloadTest, NamesEachPlaceAndWhyWhenNoLinkOrCopyCanBeMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting file systems and giving folders to another user need root";
  const std::string refusal_start =
      "refused its name-lookup refusal library, which keeps the web view's processes from looking up host names, "
      "cannot be preloaded from /run/My Apps/refusal.so, and no link to it or copy of it could be made ";
  // Read before any mount: the checkout, and the build's library with it, may lie below a folder that a
  // case mounts over (a clone in /tmp, a build in /run or /dev/shm).
  const std::string library_bytes = testing::read_text(QUILLORA_NAME_LOOKUP_REFUSAL_BUILT);
  ASSERT_FALSE(library_bytes.empty());
  // Everything below /run and /tmp in the child's own file systems, gone with it.
  const auto library_in = [&library_bytes](const std::string& folder) {
    std::filesystem::create_directories(folder);
    testing::write_file(folder + "/refusal.so", library_bytes);
    return folder + "/refusal.so";
  };
  const auto environment = [](const char* runtime, const char* temporary) {
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    ::setenv("TMPDIR", temporary, 1);
  };
  struct Case {
    const char* name;
    std::function<std::string()> arrange;
    std::vector<std::string> watched;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"careless places",
       [&] {
         mount_tmpfs("/run", "mode=0755");
         std::filesystem::create_directories("/run/open/private");
         std::filesystem::permissions("/run/open", std::filesystem::perms(0777));
         std::filesystem::permissions("/run/open/private", std::filesystem::perms(0700));
         mount_tmpfs("/run/others", "mode=1777,uid=65534,gid=65534");
         mount_tmpfs("/tmp", "mode=1777,uid=65534,gid=65534");
         environment("/run/open/private", "/run/others");
         return library_in("/run/My Apps");
       },
       {"/run/open", "/run/open/private", "/run/others", "/tmp"},
       refusal_start + "(in /run/open/private: /run/open is writable by other users; in /run/others: owned by "
                       "another user; in /tmp: owned by another user)"},
      {"the system's reasons",
       [&] {
         mount_tmpfs("/run", "mode=0755");
         mount_tmpfs("/run/read-only", "ro");
         mount_tmpfs("/run/full", "mode=0700,nr_inodes=1");
         mount_tmpfs("/tmp", "mode=0777");
         environment("/run/read-only", "/run/full");
         return library_in("/run/My Apps");
       },
       {"/run/read-only", "/run/full", "/tmp"},
       refusal_start + "(in /run/read-only: Read-only file system; in /run/full: No space left on device; in /tmp: "
                       "writable by other users)"},
      // A library below /dev is copied: where the copy finds no room, the next place serves.
      {"no room for the copy in the runtime folder",
       [&] {
         mount_tmpfs("/dev/shm", "mode=1777");
         mount_tmpfs("/run", "mode=0755");
         mount_tmpfs("/run/small", "mode=0700,size=8k");
         std::filesystem::create_directories("/run/roomy");
         environment("/run/small", "/run/roomy");
         return library_in("/dev/shm/apps");
       },
       {"/run/small", "/run/roomy"},
       "preloaded /run/roomy/"},
  };
  for (const auto& c : cases) {
    const auto lines = start_in_own_mounts(c.arrange, c.watched);
    if (lines.empty()) GTEST_SKIP() << "no mount namespace of its own here";
    ASSERT_EQ(lines.size(), 3u) << c.name << ": " << ::testing::PrintToString(lines);
    if (c.expected.starts_with("preloaded ")) {
      EXPECT_THAT(lines[0], ::testing::MatchesRegex(c.expected + "quillora-preload-[A-Za-z0-9]{6}/refusal\\.so"))
          << c.name;
      EXPECT_THAT(lines[1], ::testing::StartsWith("LD_PRELOAD=/run/roomy/")) << c.name;
    } else {
      EXPECT_EQ(lines[0], c.expected) << c.name;
      EXPECT_EQ(lines[1], "LD_PRELOAD=/usr/lib/libmine.so") << c.name;
    }
    EXPECT_EQ(lines[2], "left:") << c.name;
  }
}

// WebKit's sandbox makes /dev anew, so a library below it (a program unpacked in /dev/shm) would be
// left out of every web process: a copy of it is preloaded instead, from a folder that goes with it.
TEST_F(ChildProcessPreloadTest, PreloadsACopyOfALibraryTheSandboxCannotShow) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  std::string shm = "/dev/shm/quillora-test-preload-XXXXXX";
  ASSERT_NE(::mkdtemp(shm.data()), nullptr);
  const auto path = std::filesystem::path(shm) / "refusal.so";
  std::filesystem::copy_file(QUILLORA_NAME_LOOKUP_REFUSAL_BUILT, path);
  ::unsetenv("LD_PRELOAD");
  std::filesystem::path folder;
  {
    const ChildProcessPreload preload(path.string());
    const std::string preloaded = std::getenv("LD_PRELOAD");
    EXPECT_EQ(preloaded, preload.preloaded());
    EXPECT_FALSE(std::filesystem::is_symlink(preloaded));
    EXPECT_EQ(testing::read_text(preloaded), testing::read_text(path));
    folder = std::filesystem::path(preloaded).parent_path();
    EXPECT_EQ(folder.parent_path(), runtime_);
    EXPECT_EQ(preload.sandbox_paths(), std::vector<std::string>{folder.string()});
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  std::filesystem::remove_all(shm);
}

// A link folder belongs to the program that holds its lock, whatever its process id says here (a
// program in another PID namespace has an id that names no process, or another one, here); once
// nobody holds it (the program crashed, or was killed), the next start removes it, in every place
// a start may have made it, whether or not that start needs a link itself.
TEST_F(ChildProcessPreloadTest, RemovesTheLinkFoldersNobodyHoldsInEveryPlaceAndKeepsTheHeldOnes) {
  // Each held by a child of its own until the child is ended, as a kill -9 would, at the latest
  // when the test ends.
  struct Holder {
    explicit Holder(std::filesystem::path held) : folder(std::move(held)) {}
    std::filesystem::path folder;
    pid_t child = -1;
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    void release() {
      if (child <= 0) return;
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      child = -1;
    }
    ~Holder() { release(); }
  };
  const auto hold = [](Holder& holder) {
    std::filesystem::create_directory(holder.folder);
    std::filesystem::create_symlink("/nowhere/refusal.so", holder.folder / "refusal.so");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder.child = ::fork();
    if (holder.child == 0) {
      const int fd = ::open(holder.folder.c_str(), O_RDONLY | O_DIRECTORY);
      const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      (void)!::write(ready[1], locked ? "y" : "n", 1);
      for (;;) ::pause();
    }
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y') << holder.folder;
    ::close(ready[0]);
    ::close(ready[1]);
  };
  const auto left_folder = [](const std::filesystem::path& folder) {
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::filesystem::create_symlink("/nowhere/refusal.so", folder / "refusal.so");
    return folder;
  };
  std::string in_tmp = "/tmp/quillora-preload-XXXXXX";
  ASSERT_NE(::mkdtemp(in_tmp.data()), nullptr);
  ::rmdir(in_tmp.c_str());
  // Left by a program that ended: in the runtime folder, the temporary folder and /tmp; one named
  // the older way, after a process id that no process has here.
  const std::vector<std::filesystem::path> left = {
      left_folder(runtime_ / "quillora-preload-abcdef"),
      left_folder(root_ / "quillora-preload-ghijkl"),
      left_folder(in_tmp),
      left_folder(runtime_ / "quillora-preload-2147483646-mnopqr"),
      // With a folder of links to a module (loadable_module_folder).
      left_folder(runtime_ / "quillora-preload-tuvwxy"),
  };
  std::filesystem::create_directory(left.back() / "extension");
  std::filesystem::create_symlink("/nowhere/module.so", left.back() / "extension" / "module.so");
  // Held by running programs, one named after a process id that no process has here.
  Holder held{runtime_ / "quillora-preload-stuvwx"};
  Holder held_elsewhere{runtime_ / "quillora-preload-2147483645-yzabcd"};
  hold(held);
  hold(held_elsewhere);
  // Not a link folder's name, though it begins as one does.
  const auto not_a_link_folder = left_folder(runtime_ / "quillora-preload-notes");
  // Made by an older program, which held no lock, named after its process, which still runs.
  const auto older = left_folder(runtime_ / ("quillora-preload-" + std::to_string(::getpid()) + "-efghij"));

  {
    // A library whose path needs no link: the start removes the leftovers all the same.
    const ChildProcessPreload preload(library(std::filesystem::path("apps") / "refusal.so"));
    for (const auto& folder : left) EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
    EXPECT_TRUE(std::filesystem::is_symlink(held.folder / "refusal.so"));
    EXPECT_TRUE(std::filesystem::is_symlink(held_elsewhere.folder / "refusal.so"));
    EXPECT_TRUE(std::filesystem::is_symlink(older / "refusal.so"));
    EXPECT_TRUE(std::filesystem::is_symlink(not_a_link_folder / "refusal.so"));
  }
  held.release();
  held_elsewhere.release();
  std::filesystem::remove_all(older);
  std::filesystem::remove_all(not_a_link_folder);
  const ChildProcessPreload preload(library(std::filesystem::path("My Apps") / "refusal.so"));
  EXPECT_EQ(link_folders_in(runtime_), std::vector<std::filesystem::path>{
                                           std::filesystem::path(preload.preloaded()).parent_path()});
}

// The program checks each network process WebKit starts (as its own child, outside the sandbox)
// by its memory map: whether the loader mapped the preload there.
TEST_F(ChildProcessPreloadTest, TellsWhetherAChildMappedThePreload) {
  const ChildProcessPreload preload(library(std::filesystem::path("My Apps") / "refusal.so"));
  // A child named as WebKit's network process is, that waits until its input closes; with the
  // environment the preload made, or without its preload list.
  const auto start = [](bool preloaded, const char* name) {
    int input[2];
    EXPECT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::close(input[1]);
      if (!preloaded) ::unsetenv("LD_PRELOAD");
      // The kernel names a process after the file it runs: a link so named runs `cat`.
      ::execl("/bin/sh", "sh", "-c", ("exec \"$0\" >/dev/null"), name, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    return std::pair{child, input[1]};
  };
  const auto cat_named = root_ / "WebKitNetworkProcess";
  std::filesystem::create_symlink("/bin/cat", cat_named);
  const auto other_named = root_ / "OtherProcess";
  std::filesystem::create_symlink("/bin/cat", other_named);
  const auto [with, with_input] = start(true, cat_named.c_str());
  const auto [without, without_input] = start(false, cat_named.c_str());
  const auto [other, other_input] = start(true, other_named.c_str());
  // Once it runs what it was started for: until then it is a copy of this process.
  const auto started = [](pid_t child, const char* name) {
    for (int wait = 0; wait < 500; ++wait) {
      if (testing::read_text("/proc/" + std::to_string(child) + "/comm") == std::string(name) + "\n") return;
      ::usleep(10'000);
    }
    ADD_FAILURE() << "child " << child << " never ran " << name;
  };
  started(with, "WebKitNetworkPr");
  started(without, "WebKitNetworkPr");
  started(other, "OtherProcess");
  const auto seen = [&](pid_t child) {
    // Until the loader has mapped what the program needs, the child is still starting.
    PreloadSeen state = preload.seen_in(child);
    for (int wait = 0; state == PreloadSeen::NotYet && wait < 500; ++wait) {
      ::usleep(10'000);
      state = preload.seen_in(child);
    }
    return state;
  };
  EXPECT_EQ(seen(with), PreloadSeen::Loaded);
  EXPECT_EQ(seen(without), PreloadSeen::Missing);
  auto found = network_processes();
  std::ranges::sort(found);
  std::vector<pid_t> expected = {with, without};
  std::ranges::sort(expected);
  EXPECT_EQ(found, expected);
  for (const int input : {with_input, without_input, other_input}) ::close(input);
  for (const pid_t child : {with, without, other}) ::waitpid(child, nullptr, 0);
  EXPECT_EQ(preload.seen_in(with), PreloadSeen::Gone);
}

}  // namespace
}  // namespace quillora
