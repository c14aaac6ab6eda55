#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/program_files.hpp"

namespace quillora {

ClosedLoopbackPort::ClosedLoopbackPort() {
  // No SO_REUSEADDR or SO_REUSEPORT: a second socket may share a port only when every socket on it
  // asked for the same reuse.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // any free port
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("Quillora could not hold a closed loopback port for the web view");
    if (fd >= 0) ::close(fd);
    return;
  }
  socket_ = fd;
  port_ = ntohs(address.sin_port);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
  if (socket_ >= 0) ::close(socket_);
}

namespace {

constexpr std::string_view kNameLookupRefusal =
    "name-lookup refusal library, which keeps the web view's processes from looking up host names";

[[noreturn]] void refuse_name_lookup_refusal(const std::string& failure) {
  throw std::runtime_error("its " + std::string(kNameLookupRefusal) + ", " + failure);
}

// A link folder is named after the process that made it, so that a later start can tell the ones
// whose process has ended: "quillora-preload-<pid>-XXXXXX".
constexpr std::string_view kLinkFolderPrefix = "quillora-preload-";

// The loader takes colons and spaces alike between the entries of its preload list.
bool splits_preload_list(std::string_view path) { return path.find_first_of(": ") != std::string_view::npos; }

std::optional<std::string> real_path(const char* path) {
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return real.string();
}

// Removes the link folders under `base` left by processes of this user that have ended without
// removing theirs. A folder whose process still runs, or that is not this user's, stays.
void remove_abandoned_link_folders(const std::string& base, const std::string& link_name) {
  DIR* folder = ::opendir(base.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(kLinkFolderPrefix)) continue;
    const auto digits = name.substr(kLinkFolderPrefix.size());
    pid_t owner = 0;
    const auto [end, parsed] = std::from_chars(digits.data(), digits.data() + digits.size(), owner);
    if (parsed != std::errc() || owner <= 0 || end == digits.data() + digits.size() || *end != '-') continue;
    const std::string path = base + "/" + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    ::unlink((path + "/" + link_name).c_str());
    ::rmdir(path.c_str());
  }
  ::closedir(folder);
}

// Whether WebKit's sandbox can show what lies in `folder`, a real path: it makes /dev, /proc and /sys
// anew, with nothing of the system's below them, and takes nothing named by an empty first part.
bool sandbox_can_show(std::string_view folder) {
  const auto top = folder.substr(1, folder.find('/', 1) - 1);
  return !top.empty() && top != "dev" && top != "proc" && top != "sys";
}

// A new folder of this process's own (mode 0700, from mkdtemp) for the link: under
// $XDG_RUNTIME_DIR, the user's own, else under the temporary folder; one whose path neither splits
// the preload list nor lies where the sandbox cannot show it (the tests' temporary folder may be in
// /dev/shm). Gives its real path, or nothing when no folder would do.
std::optional<std::string> make_link_folder(const std::string& link_name) {
  for (const char* base : {g_getenv("XDG_RUNTIME_DIR"), g_get_tmp_dir(), "/tmp"}) {
    if (base == nullptr || !g_path_is_absolute(base)) continue;
    const auto real_base = real_path(base);
    if (!real_base || splits_preload_list(*real_base) || !sandbox_can_show(*real_base)) continue;
    remove_abandoned_link_folders(*real_base, link_name);
    std::string name = *real_base + "/" + std::string(kLinkFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(name.data()) != nullptr) return name;
  }
  return std::nullopt;
}

}  // namespace

std::string name_lookup_refusal_library() {
  const std::string library = installed_program_file(QUILLORA_NAME_LOOKUP_REFUSAL_FILE, kNameLookupRefusal).string();
  check_name_lookup_refusal_loads(library);
  return library;
}

void check_name_lookup_refusal_loads(const std::string& library) {
  // Local: nothing this process calls reaches the library's functions while it is loaded here.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    refuse_name_lookup_refusal(std::string("cannot be loaded: ") + (why != nullptr ? why : library.c_str()));
  }
  // A handle's symbols include its dependencies': the C library's getaddrinfo would be found for
  // any library at all. The refusal's must be defined in the file itself.
  link_map* own = nullptr;
  link_map* definer = nullptr;
  Dl_info where{};
  void* const symbol = ::dlsym(handle, "getaddrinfo");
  const bool its_own = symbol != nullptr && ::dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 &&
                       ::dladdr1(symbol, &where, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) != 0 &&
                       definer == own;
  ::dlclose(handle);
  if (!its_own) refuse_name_lookup_refusal("cannot be loaded: " + library + " does not stand in for getaddrinfo");
}

ChildProcessPreload::ChildProcessPreload(const std::string& library) : library_(library) {
  std::string preloaded = library;
  const auto real_library = real_path(library.c_str());
  // Where the sandbox cannot show it (a program unpacked in /dev/shm, say), the loader in each web
  // process would leave the library out, with only a warning: a copy in the folder goes instead.
  copied_ = real_library && !sandbox_can_show(*real_library);
  if (splits_preload_list(library) || copied_) {
    // The link points at the library's real path, and every path a sandbox is asked to show is a
    // real one: the sandbox shows a path as it is named, and a link on the way would lead nowhere.
    const std::string link_name = std::filesystem::path(library).filename().string();
    const auto folder = real_library ? make_link_folder(link_name) : std::nullopt;
    if (!folder) {
      refuse_name_lookup_refusal("cannot be preloaded from " + library +
                                 ", and no link to it or copy of it could be made");
    }
    library_ = *real_library;
    link_folder_ = *folder;
    link_ = link_folder_ + "/" + link_name;
    std::error_code error;
    if (copied_) {
      std::filesystem::copy_file(library_, link_, error);
    } else if (::symlink(library_.c_str(), link_.c_str()) != 0) {
      error.assign(errno, std::generic_category());
    }
    if (error) {
      ::unlink(link_.c_str());
      ::rmdir(link_folder_.c_str());
      refuse_name_lookup_refusal("could not be put in " + link_ + ": " + error.message());
    }
    preloaded = link_;
  }
  g_setenv("LD_PRELOAD", preload_list(preloaded, g_getenv("LD_PRELOAD")).c_str(), TRUE);
}

ChildProcessPreload::~ChildProcessPreload() {
  if (link_folder_.empty()) return;
  ::unlink(link_.c_str());
  ::rmdir(link_folder_.c_str());
}

std::vector<std::string> ChildProcessPreload::sandbox_paths() const {
  if (link_folder_.empty()) return {library_};
  if (copied_) return {link_folder_};
  return {library_, link_folder_};
}

std::string preload_list(std::string_view library, const char* users) {
  std::string list(library);
  // The loader takes colons and spaces alike between entries.
  if (users != nullptr && users[0] != '\0') list.append(":").append(users);
  return list;
}

}  // namespace quillora
