#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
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

#include "name_lookup_refusal/refused_entries.hpp"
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

// Link folders are found by their name: "quillora-preload-XXXXXX", from mkdtemp.
constexpr std::string_view kLinkFolderPrefix = "quillora-preload-";

// Whether the loader would read `path` in a preload list as something else: it takes colons and
// spaces alike between entries, and replaces $ORIGIN, $LIB and $PLATFORM (and their ${...} forms)
// with paths of its own. Any '$' is taken so, whichever name follows it.
bool loader_misreads(std::string_view path) { return path.find_first_of(": $") != std::string_view::npos; }

std::optional<std::string> real_path(const char* path) {
  std::error_code error;
  auto real = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return real.string();
}

// The places a link folder may be made in, as real paths, in order, each once: $XDG_RUNTIME_DIR,
// the user's own, then the temporary folder, then /tmp.
std::vector<std::string> link_folder_places() {
  std::vector<std::string> places;
  for (const char* base : {g_getenv("XDG_RUNTIME_DIR"), g_get_tmp_dir(), "/tmp"}) {
    if (base == nullptr || !g_path_is_absolute(base)) continue;
    auto real = real_path(base);
    if (real && std::ranges::find(places, *real) == places.end()) places.push_back(std::move(*real));
  }
  return places;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `text` is what mkdtemp puts in place of "XXXXXX".
bool is_made_name(std::string_view text) {
  return text.size() == 6 && std::ranges::all_of(text, [](char c) { return g_ascii_isalnum(c); });
}

// What a start may remove of `name`, in a place where link folders are made: nothing when it is no
// link folder's name, as this program or an older one names them; nothing when an older one, which
// held no lock, named it after its process ("quillora-preload-<id>-XXXXXX") and that still runs
// here; otherwise the folder, once its lock is taken.
bool may_be_abandoned(std::string_view name) {
  if (!name.starts_with(kLinkFolderPrefix)) return false;
  const auto rest = name.substr(kLinkFolderPrefix.size());
  if (is_made_name(rest)) return true;
  pid_t owner = 0;
  const auto [end, parsed] = std::from_chars(rest.data(), rest.data() + rest.size(), owner);
  if (parsed != std::errc() || owner <= 0 || end == rest.data() + rest.size() || *end != '-' ||
      !is_made_name(std::string_view(end + 1, rest.data() + rest.size()))) {
    return false;
  }
  return ::kill(owner, 0) != 0 && errno == ESRCH;
}

// The entries of the open folder `folder` as a listing of their own, or null.
DIR* listing_of(int folder) {
  const int copy = ::dup(folder);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr && copy >= 0) ::close(copy);
  return listing;
}

// Removes what the open link folder `folder` holds: links and copies, and folders of links
// (loadable_module_folder), none followed. `nested` for such a folder of links.
void empty_link_folder(int folder, bool nested = false) {
  DIR* listing = listing_of(folder);
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || ::unlinkat(folder, entry->d_name, 0) == 0 || errno != EISDIR || nested) continue;
    const int inner = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (inner < 0) continue;
    empty_link_folder(inner, true);
    ::close(inner);
    ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(listing);
}

// Removes the link folders in `place` whose lock nobody holds: left by programs that ended without
// removing theirs, in whatever process or namespace they ran. A folder that is not this user's, or
// whose lock cannot be taken, stays.
void remove_abandoned_link_folders(const std::string& place) {
  const int place_fd = ::open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (place_fd < 0) return;
  if (DIR* listing = listing_of(place_fd)) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name(entry->d_name);
      if (!may_be_abandoned(name)) continue;
      const int folder = ::openat(place_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (folder < 0) continue;
      struct stat info {};
      // Held, the folder is in use; taken here, nobody else may take it until it has gone.
      if (::fstat(folder, &info) == 0 && info.st_uid == ::geteuid() && ::flock(folder, LOCK_EX | LOCK_NB) == 0) {
        empty_link_folder(folder);
        ::unlinkat(place_fd, entry->d_name, AT_REMOVEDIR);
      }
      ::close(folder);
    }
    ::closedir(listing);
  }
  ::close(place_fd);
}

// Whether WebKit's sandbox can show what lies in `folder`, a real path: it makes /dev, /proc and /sys
// anew, with nothing of the system's below them, and takes nothing named by an empty first part.
bool sandbox_can_show(std::string_view folder) {
  const auto top = folder.substr(1, folder.find('/', 1) - 1);
  return !top.empty() && top != "dev" && top != "proc" && top != "sys";
}

struct LinkFolder {
  std::string path;
  int lock;
};

// A new folder of this process's own (mode 0700, from mkdtemp), locked, in the first of `places`
// whose path the loader reads as written and where the sandbox can show it, or nothing when no
// folder can be made so.
std::optional<LinkFolder> make_link_folder(const std::vector<std::string>& places) {
  for (const auto& place : places) {
    if (loader_misreads(place) || !sandbox_can_show(place)) continue;
    // Another start may take a folder made here before this one has locked it, and remove it: then
    // another is made. A few tries: each needs another start to come exactly then.
    for (int attempt = 0; attempt < 4; ++attempt) {
      std::string path = place + "/" + std::string(kLinkFolderPrefix) + "XXXXXX";
      if (::mkdtemp(path.data()) == nullptr) break;
      const int lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
      if (lock < 0 && errno == ENOENT) continue;
      struct stat opened {}, named {};
      if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK: another start holds it, and is removing it. Otherwise the place takes no locks.
        const bool taken = lock >= 0 && errno == EWOULDBLOCK;
        if (lock >= 0) ::close(lock);
        if (taken) continue;
        ::rmdir(path.c_str());
        break;
      }
      if (::fstat(lock, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(opened, named)) {
        return LinkFolder{std::move(path), lock};
      }
      ::close(lock);
    }
  }
  return std::nullopt;
}

// A path as a process's memory map names it: the kernel writes a line feed in it as "\012".
std::string as_named_in_a_map(std::string_view path) {
  std::string named;
  for (const char c : path) {
    if (c == '\n') {
      named += "\\012";
    } else {
      named += c;
    }
  }
  return named;
}

}  // namespace

std::string name_lookup_refusal_library() {
  return installed_program_file(QUILLORA_NAME_LOOKUP_REFUSAL_FILE, kNameLookupRefusal).string();
}

void check_name_lookup_refusal_loads(const std::string& library) {
  // Local: nothing this process calls reaches the library's functions while it is loaded here.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    refuse_name_lookup_refusal(std::string("cannot be loaded: ") + (why != nullptr ? why : library.c_str()));
  }
  link_map* own = nullptr;
  const char* missing =
      ::dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 ? first_entry_not_refused(handle, own) : kNameLookupRefusalSymbol;
  ::dlclose(handle);
  if (missing != nullptr) {
    refuse_name_lookup_refusal("cannot be loaded: " + library + " does not stand in for " + missing);
  }
}

ChildProcessPreload::ChildProcessPreload(const std::string& library) : library_(library), preloaded_(library) {
  const auto places = link_folder_places();
  for (const auto& place : places) remove_abandoned_link_folders(place);
  const auto real_library = real_path(library.c_str());
  // Where the sandbox cannot show it (a program unpacked in /dev/shm, say), the loader in each web
  // process would leave the library out, with only a warning: a copy in the folder goes instead.
  copied_ = real_library && !sandbox_can_show(*real_library);
  if (loader_misreads(library) || copied_) {
    // The link points at the library's real path, and every path a sandbox is asked to show is a
    // real one: the sandbox shows a path as it is named, and a link on the way would lead nowhere.
    const std::string link_name = std::filesystem::path(library).filename().string();
    auto folder = real_library ? make_link_folder(places) : std::nullopt;
    if (!folder) {
      refuse_name_lookup_refusal("cannot be preloaded from " + library +
                                 ", and no link to it or copy of it could be made");
    }
    library_ = *real_library;
    link_folder_ = std::move(folder->path);
    link_folder_lock_ = folder->lock;
    link_ = link_folder_ + "/" + link_name;
    std::error_code error;
    if (copied_) {
      std::filesystem::copy_file(library_, link_, error);
    } else if (::symlink(library_.c_str(), link_.c_str()) != 0) {
      error.assign(errno, std::generic_category());
    }
    if (error) {
      remove_link();
      refuse_name_lookup_refusal("could not be put in " + link_ + ": " + error.message());
    }
    preloaded_ = link_;
  }
  try {
    check_name_lookup_refusal_loads(preloaded_);
  } catch (const std::runtime_error& refusal) {
    remove_link();
    // Said of the library itself: a person knows nothing of the link.
    std::string text = refusal.what();
    if (const auto at = text.find(preloaded_); preloaded_ != library && at != std::string::npos) {
      text.replace(at, preloaded_.size(), library);
    }
    throw std::runtime_error(text);
  }
  struct stat mapped {};
  if (const auto real = real_path(preloaded_.c_str()); real && ::stat(real->c_str(), &mapped) == 0) {
    mapped_path_ = as_named_in_a_map(*real);
    mapped_device_ = mapped.st_dev;
    mapped_inode_ = mapped.st_ino;
  }
  g_setenv("LD_PRELOAD", preload_list(preloaded_, g_getenv("LD_PRELOAD")).c_str(), TRUE);
}

ChildProcessPreload::~ChildProcessPreload() { remove_link(); }

void ChildProcessPreload::remove_link() {
  if (link_folder_.empty()) return;
  // Its own folder, holding links and copies only: none is followed.
  std::error_code ignored;
  std::filesystem::remove_all(link_folder_, ignored);
  // Last: until the folder has gone, no other start may take it.
  ::close(link_folder_lock_);
  link_folder_.clear();
}

std::string ChildProcessPreload::loadable_module_folder(const std::string& module) {
  const std::filesystem::path given(module);
  const std::string folder = given.parent_path().string();
  // The loader's names are read by dlopen too; it takes colons and spaces as they are.
  if (folder.find('$') == std::string::npos) return folder;
  const auto real_module = real_path(module.c_str());
  if (!real_module) throw std::runtime_error("the module " + module + " cannot be found");
  if (link_folder_.empty()) {
    auto made = make_link_folder(link_folder_places());
    if (!made) throw std::runtime_error("no link to " + module + " could be made for the loader");
    link_folder_ = std::move(made->path);
    link_folder_lock_ = made->lock;
  }
  const std::string linked = link_folder_ + "/" + given.parent_path().filename().string();
  const std::string link = linked + "/" + given.filename().string();
  if (::mkdir(linked.c_str(), 0700) != 0 || ::symlink(real_module->c_str(), link.c_str()) != 0) {
    throw std::runtime_error("no link to " + module + " could be made for the loader: " +
                             std::generic_category().message(errno));
  }
  linked_modules_.push_back(*real_module);
  return linked;
}

std::vector<std::string> ChildProcessPreload::sandbox_paths() const {
  std::vector<std::string> paths;
  if (!copied_) paths.push_back(library_);
  if (!link_folder_.empty()) paths.push_back(link_folder_);
  paths.insert(paths.end(), linked_modules_.begin(), linked_modules_.end());
  return paths;
}

PreloadSeen ChildProcessPreload::seen_in(pid_t process) const {
  std::FILE* map = std::fopen(("/proc/" + std::to_string(process) + "/maps").c_str(), "re");
  if (map == nullptr) return errno == ENOENT || errno == ESRCH ? PreloadSeen::Gone : PreloadSeen::Missing;
  bool found = false;
  bool c_library = false;
  char* line = nullptr;
  std::size_t room = 0;
  ssize_t length = 0;
  // "start-end perms offset major:minor inode   path", the numbers in hexadecimal but the inode.
  while (!found && (length = ::getline(&line, &room, map)) > 0) {
    if (line[length - 1] == '\n') line[length - 1] = '\0';
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    int path_at = 0;
    if (std::sscanf(line, "%*s %*s %*s %x:%x %llu %n", &major_number, &minor_number, &inode, &path_at) != 3) continue;
    const std::string_view path(line + path_at);
    // The same file, by its place or by its name: a union file system (overlayfs) gives the map the
    // device and inode of the file below it, and a file removed since it was mapped keeps neither
    // name nor place.
    found = !mapped_path_.empty() &&
            ((major_number == major(mapped_device_) && minor_number == minor(mapped_device_) &&
              inode == mapped_inode_) ||
             path == mapped_path_ || path == mapped_path_ + " (deleted)");
    const auto name = path.substr(path.rfind('/') + 1);
    c_library = c_library || name.starts_with("libc.so") || name.starts_with("libc-");
  }
  std::free(line);
  std::fclose(map);
  if (found) return PreloadSeen::Loaded;
  // The loader maps the preloads before every library the program needs, the C library among them.
  return c_library ? PreloadSeen::Missing : PreloadSeen::NotYet;
}

std::vector<pid_t> network_processes() {
  // The name WebKit's network process runs under, as the kernel keeps it (15 characters at most).
  constexpr std::string_view kNetworkProcessName = "WebKitNetworkPr";
  const pid_t self = ::getpid();
  std::vector<pid_t> found;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return found;
  while (const dirent* entry = ::readdir(processes)) {
    pid_t process = 0;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), process).ptr != name.data() + name.size()) continue;
    std::FILE* stat_file = std::fopen(("/proc/" + std::string(name) + "/stat").c_str(), "re");
    if (stat_file == nullptr) continue;
    char text[512] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, stat_file);
    std::fclose(stat_file);
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so it ends at the last ')'.
    const std::string_view stat(text, read);
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) continue;
    pid_t parent = 0;
    if (std::sscanf(text + close + 1, " %*c %d", &parent) != 1 || parent != self) continue;
    if (stat.substr(open + 1, close - open - 1) == kNetworkProcessName) found.push_back(process);
  }
  ::closedir(processes);
  return found;
}

std::string preload_list(std::string_view library, const char* users) {
  std::string list(library);
  // The loader takes colons and spaces alike between entries.
  if (users != nullptr && users[0] != '\0') list.append(":").append(users);
  return list;
}

}  // namespace quillora
