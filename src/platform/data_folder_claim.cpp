#include "platform/data_folder_claim.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace quillora {

namespace {

using Clock = std::chrono::steady_clock;

// How often a start that waits tries the lock again: a program that has just ended is followed at
// once.
constexpr std::chrono::milliseconds kRetryEvery(25);
constexpr int kListenBacklog = 16;

std::string why(int error) { return std::generic_category().message(error); }

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// The socket's address: its path when that fits into an address, or else the same file reached
// through the folder's open descriptor, which is short whatever the folder's path.
std::optional<sockaddr_un> socket_address(const std::filesystem::path& folder, int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = (folder / kInstanceSocketFile).string();
  if (path.size() >= sizeof(address.sun_path)) {
    path = "/proc/self/fd/" + std::to_string(folder_fd) + "/" + std::string(kInstanceSocketFile);
  }
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

enum class Answer : std::uint8_t { Presented, Closing, None };

// Asks the program listening at `address` to present its main window, and waits for its answer
// until `deadline`. None when nobody listens there (a dead program's socket file, or none yet), the
// listener's queue is full, or no answer came in time.
Answer ask_to_present(const sockaddr_un& address, const std::optional<std::string>& startup_id,
                      Clock::time_point deadline) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Answer::None;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // A local socket connects at once or not at all: never "in progress".
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return Answer::None;
  std::string request(kPresentRequest);
  if (startup_id) request.append(" ").append(*startup_id);
  request.push_back('\n');
  // Far below the socket's buffer: sent whole or not at all.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    return Answer::None;
  }
  std::string answer;
  char piece[32];
  while (answer.find('\n') == std::string::npos && answer.size() < sizeof(piece)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return Answer::None;
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return Answer::None;
    if (ready <= 0) continue;
    const ssize_t got = ::recv(fd, piece, sizeof(piece), 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return Answer::None;  // closed unanswered: the program is going
    answer.append(piece, static_cast<std::size_t>(got));
  }
  if (answer == kPresentedAnswer) return Answer::Presented;
  if (answer == kClosingAnswer) return Answer::Closing;
  return Answer::None;
}

// The listening socket of the claimed folder, or -1. The file a dead program left is removed only
// now, while the lock keeps every other start from doing the same.
int listen_in(int folder_fd, const sockaddr_un& address) {
  const std::string name(kInstanceSocketFile);
  (void)::unlinkat(folder_fd, name.c_str(), 0);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    ::close(fd);
    return -1;
  }
  // The folder is private already; the socket is too.
  (void)::fchmodat(folder_fd, name.c_str(), 0600, 0);
  return fd;
}

std::string seconds_text(std::chrono::milliseconds span) {
  const auto tenths = (span.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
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
  static DataFolderClaim make(int folder_fd, int lock_fd, int socket_fd) {
    return DataFolderClaim(folder_fd, lock_fd, socket_fd);
  }
};

DataFolderClaim::DataFolderClaim(DataFolderClaim&& other) noexcept
    : folder_fd_(std::exchange(other.folder_fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      socket_fd_(std::exchange(other.socket_fd_, -1)) {}

DataFolderClaim::~DataFolderClaim() {
  stop_listening();
  close_fd(lock_fd_);
  close_fd(folder_fd_);
}

void DataFolderClaim::stop_listening() {
  if (socket_fd_ < 0) return;
  ::close(std::exchange(socket_fd_, -1));
  (void)::unlinkat(folder_fd_, std::string(kInstanceSocketFile).c_str(), 0);
}

ClaimOutcome claim_data_folder(const std::filesystem::path& data_dir, const ClaimOptions& options) {
  const auto refused = [&](const std::string& what) { return ClaimRefused{"its data folder " + data_dir.string() + " " + what}; };
  const int folder_fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return refused("cannot be used: " + why(errno));
  const std::string lock_name(kInstanceLockFile);
  const int lock_fd = ::openat(folder_fd, lock_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd < 0) {
    const int error = errno;
    ::close(folder_fd);
    return refused("cannot be locked: " + (data_dir / lock_name).string() + ": " + why(error));
  }
  const auto address = socket_address(data_dir, folder_fd);
  std::optional<std::string> startup_id;
  if (options.startup_id && is_valid_startup_id(*options.startup_id)) startup_id = options.startup_id;

  const auto deadline = Clock::now() + options.patience;
  bool heard_closing = false;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      return DataFolderClaimMaker::make(folder_fd, lock_fd, address ? listen_in(folder_fd, *address) : -1);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int error = errno;
      close_fd(lock_fd);
      close_fd(folder_fd);
      return refused("cannot be locked: " + (data_dir / lock_name).string() + ": " + why(error));
    }
    // A program that has said it is on its way out is not asked again: it only has to end.
    if (options.ask_running_program && address && !heard_closing) {
      const Answer answer = ask_to_present(*address, startup_id, deadline);
      if (answer == Answer::Presented) {
        close_fd(lock_fd);
        close_fd(folder_fd);
        return PresentedElsewhere{};
      }
      heard_closing = heard_closing || answer == Answer::Closing;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      close_fd(lock_fd);
      close_fd(folder_fd);
      const char* holder = heard_closing                   ? "another copy of Quillora on its way out, which did not let it go"
                           : options.ask_running_program ? "another running copy of Quillora, which neither answered nor let it go"
                                                         : "another running copy of Quillora, which did not let it go";
      return refused(std::string("is held by ") + holder + " within " + seconds_text(options.patience));
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(kRetryEvery, deadline - now));
  }
}

}  // namespace quillora
