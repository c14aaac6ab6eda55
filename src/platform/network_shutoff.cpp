#include "platform/network_shutoff.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/sendfile.h>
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
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "name_lookup_refusal/refused_entries.hpp"
#include "platform/own_process_id.hpp"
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

// Link folders are found by their name: "quillora-preload-" and six letters or digits drawn at
// random (older programs had mkdtemp draw them).
constexpr std::string_view kLinkFolderPrefix = "quillora-preload-";

// An open file, closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  // Keeps errno: a failure's reason is read after the files opened on the way have gone.
  ~Descriptor() {
    const int error = errno;
    if (fd_ >= 0) ::close(fd_);
    errno = error;
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string system_reason(int error) { return std::generic_category().message(error); }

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

// Whether WebKit's sandbox can show what lies in `folder`, a real path: it makes /dev, /proc and /sys
// anew, with nothing of the system's below them, and takes nothing named by an empty first part.
bool sandbox_can_show(std::string_view folder) {
  const auto top = folder.substr(1, folder.find('/', 1) - 1);
  return !top.empty() && top != "dev" && top != "proc" && top != "sys";
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool writable_by_others(const struct stat& info) { return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// Why another user could change what the folder `info` describes holds: it is neither this user's
// nor root's, or others may write in it without the sticky bit, which would keep them from
// renaming or removing what is not theirs. Nothing when only this user and root can.
std::optional<std::string_view> open_to_others(const struct stat& info) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return "owned by another user";
  if (writable_by_others(info) && (info.st_mode & S_ISVTX) == 0) return "writable by other users";
  return std::nullopt;
}

// A folder only this user may change: theirs, and written by nobody else.
bool is_private_folder(int folder) {
  struct stat info {};
  return ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         !writable_by_others(info);
}

// A place a link folder may be made in: its real path (as given where it has none), and the place
// itself, open, when it may hold link folders; otherwise why it is passed over.
struct Place {
  std::string path;
  Descriptor folder;
  std::string passed_over;
};

// Opens `path`, a real path, one folder at a time from the root and none through a link, when no
// other user can change what it or any folder on the way to it holds: the loader and the sandbox
// reach a link folder by its path, later, and whoever may rename a folder on that path may put
// one of theirs in its place, holding a link of the same name to a library of theirs. Otherwise
// `passed_over` says why.
Descriptor open_place(const std::string& path, std::string& passed_over) {
  Descriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string_view walked = "/";
  const auto at_walked = [&](std::string_view why, std::string_view joiner) {
    passed_over = walked == path ? std::string(why) : std::string(walked).append(joiner).append(why);
    return Descriptor();
  };
  for (std::size_t next = 1;; next = walked.size() + 1) {
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0) return at_walked(system_reason(errno), ": ");
    if (const auto why = open_to_others(info)) return at_walked(*why, " is ");
    if (next >= path.size()) return folder;
    walked = std::string_view(path).substr(0, std::min(path.find('/', next), path.size()));
    const auto name = std::string(walked.substr(next));
    folder = Descriptor(::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
}

// The places a link folder may be made in, in order, each once: $XDG_RUNTIME_DIR, the user's own,
// then the temporary folder, then /tmp. Each is open, or says why it is passed over.
std::vector<Place> link_folder_places() {
  std::vector<Place> places;
  for (const char* base : {g_getenv("XDG_RUNTIME_DIR"), g_get_tmp_dir(), "/tmp"}) {
    if (base == nullptr || !g_path_is_absolute(base)) continue;
    std::error_code error;
    const auto real = std::filesystem::canonical(base, error);
    Place place{error ? std::string(base) : real.string(), Descriptor(), ""};
    if (std::ranges::any_of(places, [&place](const Place& taken) { return taken.path == place.path; })) continue;
    if (error) {
      place.passed_over = error.message();
    } else if (loader_misreads(place.path)) {
      place.passed_over = "its path holds a space, a colon or a '$', which the loader would misread";
    } else if (!sandbox_can_show(place.path)) {
      place.passed_over = "the web processes' sandbox cannot show what it holds";
    } else {
      place.folder = open_place(place.path, place.passed_over);
    }
    places.push_back(std::move(place));
  }
  return places;
}

// Whether `text` is what replaces "XXXXXX" in a link folder's name.
bool is_made_name(std::string_view text) {
  return text.size() == 6 && std::ranges::all_of(text, [](char c) { return g_ascii_isalnum(c); });
}

// What a start may remove of `name`, in a place where link folders are made: nothing when it is no
// link folder's name, as this program or an older one names them; nothing when an older one, which
// held no lock, named it after its process ("quillora-preload-<id>-XXXXXX") and that still runs
// here; otherwise the folder, once its lock is taken and what it holds is seen to be a link
// folder's.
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
  const int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (listing == nullptr && copy >= 0) ::close(copy);
  return listing;
}

// Whether the open folder `folder` holds nothing but what the program puts in a link folder: links,
// a copy of the library (a file of this user's whose name ends in ".so") and folders of links
// (loadable_module_folder) only this user may change. `nested` for such a folder of links.
bool holds_only_links(int folder, bool nested = false) {
  DIR* listing = listing_of(folder);
  if (listing == nullptr) return false;
  bool only = true;
  while (const dirent* entry = only ? ::readdir(listing) : nullptr) {
    const std::string_view name(entry->d_name);
    struct stat info {};
    if (name == "." || name == "..") continue;
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      only = false;
    } else if (S_ISLNK(info.st_mode)) {
      continue;
    } else if (nested) {
      only = false;
    } else if (S_ISREG(info.st_mode)) {
      only = name.ends_with(".so") && info.st_uid == ::geteuid();
    } else if (S_ISDIR(info.st_mode)) {
      const Descriptor inner(::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
      only = inner && is_private_folder(inner.get()) && holds_only_links(inner.get(), true);
    } else {
      only = false;
    }
  }
  ::closedir(listing);
  return only;
}

// Removes what the open link folder `folder` holds: links and copies, and folders of links
// (loadable_module_folder), none followed. `nested` for such a folder of links.
void empty_link_folder(int folder, bool nested = false) {
  DIR* listing = listing_of(folder);
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || ::unlinkat(folder, entry->d_name, 0) == 0 || errno != EISDIR || nested) continue;
    const Descriptor inner(::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!inner) continue;
    empty_link_folder(inner.get(), true);
    ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
  }
  ::closedir(listing);
}

// Removes the link folders in `place` whose lock nobody holds: left by programs that ended without
// removing theirs, in whatever process or namespace they ran. Only where no other user can change
// what the place holds, so that none can give a folder of this user's a link folder's name; and
// only a folder that is this user's, that nobody else may write in and that holds nothing but what
// a link folder holds. Everything else stays, as does a folder whose lock is held.
void remove_abandoned_link_folders(const Place& place) {
  if (!place.folder) return;
  DIR* listing = listing_of(place.folder.get());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (!may_be_abandoned(entry->d_name)) continue;
    const Descriptor folder(
        ::openat(place.folder.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    // Held, the folder is in use; taken here, nobody else may take it until it has gone.
    if (folder && is_private_folder(folder.get()) && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0 &&
        holds_only_links(folder.get())) {
      empty_link_folder(folder.get());
      ::unlinkat(place.folder.get(), entry->d_name, AT_REMOVEDIR);
    }
  }
  ::closedir(listing);
}

// Six letters and digits, drawn at random, for a link folder's name.
std::string drawn_name() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name(6, ' ');
  for (char& c : name) {
    c = kAlphabet[static_cast<std::size_t>(g_random_int_range(0, static_cast<gint32>(kAlphabet.size())))];
  }
  return name;
}

struct LinkFolder {
  std::string path;
  Descriptor lock;
};

// A new folder of this process's own (mode 0700), locked, in `place`; otherwise nothing, and
// `error` is the system's reason.
std::optional<LinkFolder> new_link_folder(const Place& place, int& error) {
  // Another start may take a folder made here before this one has locked it, and remove it: then
  // another is made. A few tries: each needs another start to come exactly then, or a name drawn
  // twice.
  error = EEXIST;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string name = std::string(kLinkFolderPrefix) + drawn_name();
    if (::mkdirat(place.folder.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      error = errno;
      return std::nullopt;
    }
    Descriptor lock(::openat(place.folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock && errno == ENOENT) continue;
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK: another start holds it, and is removing it. Otherwise the place takes no locks.
      error = errno;
      if (lock && error == EWOULDBLOCK) continue;
      ::unlinkat(place.folder.get(), name.c_str(), AT_REMOVEDIR);
      return std::nullopt;
    }
    // Removed by another start between its making and its locking here, it is made again. Its mode
    // is set whatever the umask took from it.
    struct stat opened {}, named {};
    if (::fstat(lock.get(), &opened) != 0 ||
        ::fstatat(place.folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named)) {
      continue;
    }
    if (::fchmod(lock.get(), 0700) != 0) {
      error = errno;
      ::unlinkat(place.folder.get(), name.c_str(), AT_REMOVEDIR);
      return std::nullopt;
    }
    return LinkFolder{place.path + "/" + name, std::move(lock)};
  }
  return std::nullopt;
}

// Removes the link folder at `path`, open as `folder`, which this process made and holds.
void remove_link_folder(const std::string& path, int folder) {
  empty_link_folder(folder);
  ::rmdir(path.c_str());
}

// What is put in a new link folder, open: 0 once it is there, otherwise the system's reason.
using LinkFolderFill = std::function<int(int folder)>;

// A new link folder (new_link_folder) in the first of `places` that may hold one and where `fill`
// succeeds; otherwise nothing, and `tried` says in each place why not.
std::optional<LinkFolder> make_link_folder(const std::vector<Place>& places, const LinkFolderFill& fill,
                                           std::string& tried) {
  std::vector<std::string> failures;
  for (const auto& place : places) {
    std::string failure = place.passed_over;
    if (place.folder) {
      int error = 0;
      auto made = new_link_folder(place, error);
      if (made && (error = fill(made->lock.get())) == 0) return made;
      if (made) remove_link_folder(made->path, made->lock.get());
      failure = system_reason(error);
    }
    failures.push_back("in " + place.path + ": " + failure);
  }
  tried.clear();
  for (const auto& failure : failures) tried.append(tried.empty() ? "" : "; ").append(failure);
  tried = "(" + tried + ")";
  return std::nullopt;
}

int errno_unless(bool done) { return done ? 0 : errno; }

// Copies the file `source` into the open folder `folder` as `name`, a file made there anew,
// readable by this user only: 0, or the system's reason, and then no part of it is left.
int copy_into(int folder, const std::string& name, const std::string& source) {
  const Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!from || ::fstat(from.get(), &info) != 0) return errno;
  Descriptor to(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0500));
  if (!to) return errno;
  int error = 0;
  for (off_t left = info.st_size; left > 0 && error == 0;) {
    const ssize_t sent = ::sendfile(to.get(), from.get(), nullptr, static_cast<std::size_t>(left));
    if (sent == 0) break;
    if (sent > 0) {
      left -= sent;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  if (error == 0) error = errno_unless(::close(to.release()) == 0);
  if (error != 0) ::unlinkat(folder, name.c_str(), 0);
  return error;
}

// Puts in the open link folder `folder` a folder named `name` (mode 0700) holding a link named
// `link_name` to `target`: 0, or the system's reason.
int put_folder_of_links(int folder, const std::string& name, const std::string& link_name, const std::string& target) {
  if (::mkdirat(folder, name.c_str(), 0700) != 0) return errno;
  const Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!inner) return errno;
  return errno_unless(::symlinkat(target.c_str(), inner.get(), link_name.c_str()) == 0);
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
    const auto put = [&](int made) {
      if (copied_) return copy_into(made, link_name, *real_library);
      return errno_unless(::symlinkat(real_library->c_str(), made, link_name.c_str()) == 0);
    };
    std::string tried = "(its real path cannot be found)";
    auto folder = real_library ? make_link_folder(places, put, tried) : std::nullopt;
    if (!folder) {
      refuse_name_lookup_refusal("cannot be preloaded from " + library +
                                 ", and no link to it or copy of it could be made " + tried);
    }
    library_ = *real_library;
    link_folder_ = std::move(folder->path);
    link_folder_lock_ = folder->lock.release();
    link_ = link_folder_ + "/" + link_name;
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
  remove_link_folder(link_folder_, link_folder_lock_);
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
  const std::string linked_name = given.parent_path().filename().string();
  const auto put = [&](int made) {
    return put_folder_of_links(made, linked_name, given.filename().string(), *real_module);
  };
  const std::string refusal = "no link to " + module + " could be made for the loader";
  if (link_folder_.empty()) {
    std::string tried;
    auto made = make_link_folder(link_folder_places(), put, tried);
    if (!made) throw std::runtime_error(refusal + " " + tried);
    link_folder_ = std::move(made->path);
    link_folder_lock_ = made->lock.release();
  } else if (const int error = put(link_folder_lock_); error != 0) {
    throw std::runtime_error(refusal + " (in " + link_folder_ + ": " + system_reason(error) + ")");
  }
  linked_modules_.push_back(*real_module);
  return link_folder_ + "/" + linked_name;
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
  // The parents /proc gives its processes are ids of its own namespace.
  const pid_t self = own_process_id_in_proc();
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
