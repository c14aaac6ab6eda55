#include "platform/data_folder_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/own_process_id.hpp"

namespace quillora {

namespace {

using Clock = std::chrono::steady_clock;

// How often a start that waits tries the lock again: a program that has just ended is followed at
// once.
constexpr std::chrono::milliseconds kRetryEvery(25);
// How often it asks whoever listens meanwhile: a few times a second, so a program that took the
// folder first is heard from at once.
constexpr std::chrono::milliseconds kAskEvery(200);
// How long one request waits for its answer: a program whose main loop is busy answers late, and
// one whose listener is crowded (by silent connections, say) is asked again on a new connection.
constexpr std::chrono::milliseconds kAnswerWithin(2000);
constexpr int kListenBacklog = 16;
constexpr std::string_view kMovedAsideName = "instance.socket.moved-aside";
// More of them than anyone would keep: past this, the name is left as it is.
constexpr int kMostMovedAside = 100;

std::string why(int error) { return std::generic_category().message(error); }

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

const std::string& socket_name() {
  static const std::string name(kInstanceSocketFile);
  return name;
}

// The socket's address: its path when that fits into an address, or else the same file reached
// through the folder's open descriptor, which is short whatever the folder's path. Empty when
// neither fits.
std::string socket_address(const std::filesystem::path& folder, int folder_fd) {
  std::string path = (folder / kInstanceSocketFile).string();
  if (path.size() >= sizeof(sockaddr_un::sun_path)) {
    path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + socket_name();
  }
  if (path.size() >= sizeof(sockaddr_un::sun_path)) return {};
  return path;
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Blocks for at most `span` (and at least a millisecond).
timeval timeval_of(std::chrono::milliseconds span) {
  const auto ms = std::max<std::int64_t>(span.count(), 1);
  return timeval{.tv_sec = static_cast<time_t>(ms / 1000), .tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000)};
}

enum class Answer : std::uint8_t { Presented, Closing, None };

// Asks the program listening at `address` to present its main window, and waits for its answer
// for kAnswerWithin. None when nobody listens there (a dead program's socket file, something else
// at the name, or nothing yet), or no answer came in time.
Answer ask_to_present(const sockaddr_un& address, const std::optional<std::string>& startup_id) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::None;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Blocking, with a time limit: a listener whose queue is full (crowded by connections that say
  // nothing) lets this one in as soon as it takes one from the queue, in turn, where a
  // non-blocking connect would have to win a race for the freed place.
  const timeval limit = timeval_of(kAnswerWithin);
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return Answer::None;
  std::string request(kPresentRequest);
  if (startup_id) request.append(" ").append(*startup_id);
  request.push_back('\n');
  // Far below the socket's buffer: sent whole or not at all.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return Answer::None;
  }
  const auto deadline = Clock::now() + kAnswerWithin;
  std::string answer;
  char piece[32];
  while (answer.find('\n') == std::string::npos && answer.size() < sizeof(piece)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Answer::None;
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return Answer::None;
    if (ready <= 0) continue;
    const ssize_t got = ::recv(fd, piece, sizeof(piece), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Answer::None;  // closed unanswered: the program is going, or crowded
    answer.append(piece, static_cast<std::size_t>(got));
  }
  if (answer == kPresentedAnswer) return Answer::Presented;
  if (answer == kClosingAnswer) return Answer::Closing;
  return Answer::None;
}

bool moved_aside(int folder_fd, const std::string& name) {
  for (int n = 1; n <= kMostMovedAside; ++n) {
    std::string target(kMovedAsideName);
    if (n > 1) target += "-" + std::to_string(n);
    if (::renameat2(folder_fd, name.c_str(), folder_fd, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EINVAL) {
      // A file system that cannot rename without replacing: only the holder renames here.
      struct stat taken{};
      if (::fstatat(folder_fd, target.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (errno == ENOENT && ::renameat(folder_fd, name.c_str(), folder_fd, target.c_str()) == 0) return true;
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// Frees `name` in the folder for a socket: what holds nothing (a dead socket, a link, an empty file
// or folder, a device or pipe) is removed; a file or folder with something in it is moved aside.
bool clear_name(int folder_fd, const std::string& name) {
  struct stat found{};
  if (::fstatat(folder_fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(found.st_mode)) {
    if (::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR) == 0) return true;
    return (errno == ENOTEMPTY || errno == EEXIST) && moved_aside(folder_fd, name);
  }
  if (S_ISREG(found.st_mode) && found.st_size > 0) return moved_aside(folder_fd, name);
  return ::unlinkat(folder_fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

// What /proc says of process `pid`: its state, and its start time (in clock ticks since boot), which
// tells it from a later process given the same number. Nothing when it does not run.
struct ProcessStat {
  char state;
  std::uint64_t start_time;
};

std::optional<ProcessStat> process_stat(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/stat");
  std::string stat;
  if (!std::getline(file, stat)) return std::nullopt;
  // The name in parentheses may hold anything; the fields after it are numbers and a state.
  const auto name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  std::string field;
  // The state is the 3rd field, the first after the name; the start time is the 22nd.
  if (!(fields >> state) || state.size() != 1) return std::nullopt;
  for (int at = 4; at <= 22; ++at) {
    if (!(fields >> field)) return std::nullopt;
  }
  std::uint64_t ticks = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return ProcessStat{.state = state[0], .start_time = ticks};
}

// Notes this process in the lock file it holds: "<pid> <start time>\n".
void note_holder(int lock_fd) {
  // As /proc names it, where a later start looks it up.
  const std::string pid = std::to_string(own_process_id_in_proc());
  const auto stat = process_stat(pid);
  if (!stat) return;
  const std::string note = pid + " " + std::to_string(stat->start_time) + "\n";
  if (::ftruncate(lock_fd, 0) != 0) return;
  (void)::pwrite(lock_fd, note.data(), note.size(), 0);
}

struct NotedHolder {
  long pid;
  // Stopped by a signal (a job stopped in its terminal): it does nothing, not even end on a plain
  // kill, until it is continued.
  bool stopped;
};

// The process the lock file names as its holder, when it runs still (and is no later process given
// the same number).
std::optional<NotedHolder> noted_holder(int lock_fd) {
  char note[64];
  const ssize_t got = ::pread(lock_fd, note, sizeof(note) - 1, 0);
  if (got <= 0) return std::nullopt;
  std::istringstream fields(std::string(note, static_cast<std::size_t>(got)));
  long pid = 0;
  std::uint64_t started = 0;
  if (!(fields >> pid >> started) || pid <= 0) return std::nullopt;
  const auto stat = process_stat(std::to_string(pid));
  if (!stat || stat->start_time != started) return std::nullopt;
  return NotedHolder{.pid = pid, .stopped = stat->state == 'T'};
}

}  // namespace

bool is_valid_startup_id(std::string_view id) {
  return !id.empty() && id.size() <= 255 && std::ranges::all_of(id, [](char c) { return c > ' ' && c <= '~'; });
}

std::optional<std::uint32_t> launch_time_of(std::string_view startup_id) {
  constexpr std::string_view kMark = "_TIME";
  const auto at = startup_id.rfind(kMark);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t time = 0;
  std::size_t digits = 0;
  for (const char c : startup_id.substr(at + kMark.size())) {
    if (c < '0' || c > '9') break;
    time = time * 10 + static_cast<std::uint64_t>(c - '0');
    if (time > UINT32_MAX) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<std::uint32_t>(time);
}

struct DataFolderClaimMaker {
  static DataFolderClaim make(int folder_fd, int lock_fd, std::string socket_address) {
    return DataFolderClaim(folder_fd, lock_fd, std::move(socket_address));
  }
};

DataFolderClaim::DataFolderClaim(int folder_fd, int lock_fd, std::string socket_address)
    : folder_fd_(folder_fd), lock_fd_(lock_fd), socket_address_(std::move(socket_address)) {
  note_holder(lock_fd_);
  if (socket_address_.empty()) return;
  // Watching before the socket is made, so no change after it goes unseen.
  watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0) {
    const std::string folder = "/proc/self/fd/" + std::to_string(folder_fd_);
    if (::inotify_add_watch(watch_fd_, folder.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR) < 0) {
      ::close(std::exchange(watch_fd_, -1));
    }
  }
  (void)listen_at_its_name();
}

DataFolderClaim::DataFolderClaim(DataFolderClaim&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      socket_fd_(std::exchange(other.socket_fd_, -1)),
      watch_fd_(std::exchange(other.watch_fd_, -1)),
      socket_address_(std::move(other.socket_address_)),
      socket_device_(other.socket_device_),
      socket_inode_(other.socket_inode_),
      listening_stopped_(std::exchange(other.listening_stopped_, true)) {}

DataFolderClaim::~DataFolderClaim() {
  stop_listening();
  close_fd(lock_fd_);
  close_fd(folder_fd_);
}

bool DataFolderClaim::listen_at_its_name() {
  // Only the holder clears the name: the lock keeps every other start from doing the same.
  if (!clear_name(folder_fd_, socket_name())) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const sockaddr_un address = address_of(socket_address_);
  struct stat made{};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, kListenBacklog) != 0 ||
      ::fstatat(folder_fd_, socket_name().c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0) {
    ::close(fd);
    return false;
  }
  // The folder is private already; the socket is too.
  (void)::fchmodat(folder_fd_, socket_name().c_str(), 0600, 0);
  socket_fd_ = fd;
  socket_device_ = made.st_dev;
  socket_inode_ = made.st_ino;
  return true;
}

bool DataFolderClaim::name_leads_to_socket() const {
  struct stat found{};
  return ::fstatat(folder_fd_, socket_name().c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(found.st_mode) &&
         found.st_dev == socket_device_ && found.st_ino == socket_inode_;
}

bool DataFolderClaim::keep_listening_at_its_name() {
  if (watch_fd_ >= 0) {
    // What changed is asked of the folder itself below; the events only wake the caller.
    alignas(inotify_event) char events[4096];
    while (::read(watch_fd_, events, sizeof(events)) > 0) {
    }
  }
  if (listening_stopped_ || socket_address_.empty()) return false;
  if (socket_fd_ >= 0 && name_leads_to_socket()) {
    struct stat found{};
    if (::fstatat(folder_fd_, socket_name().c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && (found.st_mode & 07777) != 0600) {
      (void)::fchmodat(folder_fd_, socket_name().c_str(), 0600, 0);
    }
    return false;
  }
  const int old = std::exchange(socket_fd_, -1);
  close_fd(old);
  (void)listen_at_its_name();
  return socket_fd_ != old;
}

void DataFolderClaim::stop_listening() {
  listening_stopped_ = true;
  close_fd(std::exchange(watch_fd_, -1));
  if (socket_fd_ < 0) return;
  // What another program put at the name is not this program's to remove.
  if (name_leads_to_socket()) (void)::unlinkat(folder_fd_, socket_name().c_str(), 0);
  ::close(std::exchange(socket_fd_, -1));
}

ClaimOutcome claim_data_folder(const std::filesystem::path& data_dir, const ClaimOptions& options) {
  const auto refused = [&](ClaimRefused::Reason reason, std::string error = {}, std::optional<NotedHolder> holder = {}) {
    return ClaimRefused{.reason = reason,
                        .folder = data_dir,
                        .error = std::move(error),
                        .holder_pid = holder ? std::optional(holder->pid) : std::nullopt,
                        .patience = options.patience,
                        .holder_stopped = holder && holder->stopped};
  };
  const int folder_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return refused(ClaimRefused::Reason::FolderUnusable, why(errno));
  const std::string lock_name(kInstanceLockFile);
  const auto lock_unusable = [&](int error) {
    return refused(ClaimRefused::Reason::LockUnusable, (data_dir / lock_name).string() + ": " + why(error));
  };
  const int lock_fd = ::openat(folder_fd, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    const int error = errno;
    ::close(folder_fd);
    return lock_unusable(error);
  }
  const std::string address_path = socket_address(data_dir, folder_fd);
  const auto address = address_path.empty() ? std::nullopt : std::optional(address_of(address_path));
  std::optional<std::string> startup_id;
  if (options.startup_id && is_valid_startup_id(*options.startup_id)) startup_id = options.startup_id;

  const auto deadline = Clock::now() + options.patience;
  auto next_ask = Clock::now();
  bool heard_closing = false;
  const auto let_go = [&] {
    close_fd(lock_fd);
    close_fd(folder_fd);
  };
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      return DataFolderClaimMaker::make(folder_fd, lock_fd, address_path);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      let_go();
      return lock_unusable(error);
    }
    // Whoever listens is asked, again and again: the program on its way out, or one that took the
    // folder since, which presents its window for this start.
    if (options.ask_running_program && address && Clock::now() >= next_ask) {
      const Answer answer = ask_to_present(*address, startup_id);
      if (answer == Answer::Presented) {
        let_go();
        return PresentedElsewhere{};
      }
      heard_closing = heard_closing || answer == Answer::Closing;
      next_ask = Clock::now() + kAskEvery;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      const auto holder = noted_holder(lock_fd);
      let_go();
      return refused(heard_closing                 ? ClaimRefused::Reason::HolderOnItsWayOut
                     : options.ask_running_program ? ClaimRefused::Reason::HolderDidNotAnswer
                                                   : ClaimRefused::Reason::HolderDidNotLetGo,
                     {}, holder);
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryEvery, deadline - now));
  }
}

}  // namespace quillora
