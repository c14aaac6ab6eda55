#include "infrastructure/sync/vault_file_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <thread>

#include "domain/vault_envelope.hpp"
#include "infrastructure/storage/private_files.hpp"

namespace quillora {
namespace {

using Clock = std::chrono::steady_clock;

// Creations, content and metadata changes, removals and both halves of a rename. Opening, reading
// and closing are access-only and never matter.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// The line says only that a check failed: never what the file held.
void report_failed_check() noexcept {
  std::fputs("Quillora: the vault file could not be checked for changes made outside the program; "
             "watching goes on.\n",
             stderr);
}

// Milliseconds until `deadline`, rounded up so a wake-up is never early; 0 once it has passed.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

}  // namespace

// One running watch: the inotify descriptor, an eventfd that wakes the thread to stop, and the thread
// that reads the events and runs the checks.
class VaultFileWatcher::Watch {
 public:
  static Result<std::unique_ptr<Watch>> open(std::filesystem::path vault_file, std::shared_ptr<StoragePaths> paths,
                                             std::shared_ptr<EventSink> events, std::chrono::milliseconds delay,
                                             VaultFileReader read_file) {
    const auto folder = vault_file.parent_path();
    if (folder.empty() || !vault_file.has_filename()) return std::unexpected(AppError(AppErrorKind::SyncWatcherFailure));
    std::unique_ptr<Watch> watch(
        new Watch(std::move(vault_file), std::move(paths), std::move(events), delay, std::move(read_file)));
    watch->paths_->begin_watch();
    watch->inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watch->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (watch->inotify_ < 0 || watch->wake_ < 0 ||
        ::inotify_add_watch(watch->inotify_, folder.c_str(), kWatchedEvents | IN_ONLYDIR) < 0) {
      return std::unexpected(AppError(AppErrorKind::SyncWatcherFailure));
    }
    try {
      watch->thread_ = std::thread([raw = watch.get()] { raw->run(); });
    } catch (const std::system_error&) {
      return std::unexpected(AppError(AppErrorKind::SyncWatcherFailure));
    }
    return watch;
  }

  ~Watch() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
      thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
  }

 private:
  Watch(std::filesystem::path vault_file, std::shared_ptr<StoragePaths> paths, std::shared_ptr<EventSink> events,
        std::chrono::milliseconds delay, VaultFileReader read_file)
      : vault_file_(std::move(vault_file)),
        vault_name_(vault_file_.filename().string()),
        paths_(std::move(paths)),
        events_(std::move(events)),
        delay_(delay),
        read_file_(std::move(read_file)) {}

  void run() {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    std::optional<Clock::time_point> check_at;  // armed: a check is due then
    for (;;) {
      const int timeout = check_at ? milliseconds_until(*check_at) : -1;
      if (::poll(fds, 2, timeout) < 0) {
        if (errno == EINTR) continue;
        // Out of kernel memory for the poll: try again shortly rather than stop watching unseen.
        std::fputs("Quillora: waiting for changes in the vault's folder failed; trying again.\n", stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      if (fds[1].revents != 0) return;
      // Events that came in while a check ran are read here, after it, and arm the next one.
      if ((fds[0].revents & POLLIN) != 0 && drain_events() && !check_at) check_at = Clock::now() + delay_;
      if (check_at && Clock::now() >= *check_at) {
        check_at.reset();
        if (!check()) check_at = Clock::now() + delay_;
      }
    }
  }

  // Reads every queued event, and tells the folder's record what came to the vault file's name;
  // true when one of them may have changed the vault file.
  bool drain_events() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool relevant = false;
    std::uint64_t arrivals = 0;
    bool written_in_place = false;
    bool lost = false;
    for (;;) {
      const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
      if (length <= 0) break;  // EAGAIN once drained; errors of the source are ignored
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // An overflow lost events, among them perhaps the vault file's.
        if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = lost = true;
        if ((event->mask & kWatchedEvents) == 0 || event->len == 0) continue;
        if (std::string_view(event->name) != vault_name_) continue;
        relevant = true;
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) != 0) ++arrivals;
        if ((event->mask & IN_MODIFY) != 0) written_in_place = true;
      }
    }
    // Told before the check that reads the file, which may find it gone by then.
    if (relevant) paths_->note_name_events(arrivals, written_in_place, lost);
    return relevant;
  }

  // False when the check could not tell and is to be made again.
  bool check() noexcept {
    bool changed = false;
    try {
      const StoragePaths::CheckMark mark = paths_->begin_check();
      std::optional<std::vector<std::uint8_t>> bytes;
      if (read_file_) {
        bytes = read_file_(vault_file_);
      } else {
        // A file past the cap is never read: no check can say what it holds, so none is reported.
        auto read = read_file_up_to(vault_file_, VAULT_FILE_MAX_BYTES);
        if (read.too_large) {
          report_failed_check();
          return true;
        }
        bytes = std::move(read.bytes);
      }
      std::optional<StoragePaths::Digest> content;
      if (bytes) content = StoragePaths::digest_of(*bytes);
      switch (paths_->end_check(mark, content)) {
        case StoragePaths::CheckOutcome::Inconclusive:
          return false;
        case StoragePaths::CheckOutcome::Unchanged:
          return true;
        case StoragePaths::CheckOutcome::Changed:
          changed = true;
          break;
      }
    } catch (...) {
      report_failed_check();
      return true;
    }
    if (!changed) return true;
    try {
      events_->emit(kVaultExternalChangeEvent, "\"oneDrive\"");
    } catch (...) {  // a failure to deliver is dropped, as promised to the sink
    }
    return true;
  }

  std::filesystem::path vault_file_;
  std::string vault_name_;
  std::shared_ptr<StoragePaths> paths_;
  std::shared_ptr<EventSink> events_;
  std::chrono::milliseconds delay_;
  VaultFileReader read_file_;
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

VaultFileWatcher::VaultFileWatcher(std::shared_ptr<StoragePaths> paths, std::shared_ptr<EventSink> events,
                                   std::chrono::milliseconds settle_delay, VaultFileReader read_file)
    : paths_(std::move(paths)),
      events_(std::move(events)),
      settle_delay_(settle_delay),
      read_file_(std::move(read_file)) {}

VaultFileWatcher::~VaultFileWatcher() { stop(); }

Result<void> VaultFileWatcher::start(const std::string& vault_path) {
  stop();
  auto watch = Watch::open(std::filesystem::path(vault_path), paths_, events_, settle_delay_, read_file_);
  if (!watch) return std::unexpected(watch.error());
  auto guard = slot_mutex_.lock();
  if (guard.poisoned()) return std::unexpected(AppError(AppErrorKind::SessionUnavailable));
  slot_ = std::move(*watch);  // a watch started meanwhile by another caller is dropped here
  return {};
}

void VaultFileWatcher::stop() {
  auto guard = slot_mutex_.lock();
  if (guard.poisoned()) return;
  slot_.reset();
}

}  // namespace quillora
