#include "infrastructure/sync/vault_file_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "infrastructure/storage/private_files.hpp"

namespace quillora {
namespace {

// Creations, content and metadata changes, removals and both halves of a rename. Opening, reading
// and closing are access-only and never matter.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

void check_vault_change(std::filesystem::path vault_file, std::shared_ptr<StoragePaths> paths,
                        std::shared_ptr<EventSink> events, std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
  const auto bytes = read_whole_file(vault_file);
  if (bytes && !paths->vault_content_changed(*bytes)) return;
  try {
    events->emit(kVaultExternalChangeEvent, "\"oneDrive\"");
  } catch (...) {  // a failure to deliver is dropped, as promised to the sink
  }
}

}  // namespace

// One running watch: the inotify descriptor, an eventfd that wakes the thread to stop, and the thread.
class VaultFileWatcher::Watch {
 public:
  static Result<std::unique_ptr<Watch>> open(std::filesystem::path vault_file, std::shared_ptr<StoragePaths> paths,
                                             std::shared_ptr<EventSink> events, std::chrono::milliseconds delay) {
    const auto folder = vault_file.parent_path();
    if (folder.empty() || !vault_file.has_filename()) return std::unexpected(AppError(AppErrorKind::SyncWatcherFailure));
    std::unique_ptr<Watch> watch(new Watch(std::move(vault_file), std::move(paths), std::move(events), delay));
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
        std::chrono::milliseconds delay)
      : vault_file_(std::move(vault_file)), paths_(std::move(paths)), events_(std::move(events)), delay_(delay) {}

  void run() {
    const std::string vault_name = vault_file_.filename().string();
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
      if (length <= 0) continue;  // EAGAIN or EINTR; errors of the notification source are ignored
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if ((event->mask & kWatchedEvents) == 0 || event->len == 0) continue;
        if (std::string_view(event->name) != vault_name) continue;
        try {
          std::thread(check_vault_change, vault_file_, paths_, events_, delay_).detach();
        } catch (const std::system_error&) {
          // No thread for the check: this watch can no longer keep its promise, so it ends.
          return;
        }
      }
    }
  }

  std::filesystem::path vault_file_;
  std::shared_ptr<StoragePaths> paths_;
  std::shared_ptr<EventSink> events_;
  std::chrono::milliseconds delay_;
  int inotify_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

VaultFileWatcher::VaultFileWatcher(std::shared_ptr<StoragePaths> paths, std::shared_ptr<EventSink> events,
                                   std::chrono::milliseconds settle_delay)
    : paths_(std::move(paths)), events_(std::move(events)), settle_delay_(settle_delay) {}

VaultFileWatcher::~VaultFileWatcher() { stop(); }

Result<void> VaultFileWatcher::start(const std::string& vault_path) {
  stop();
  auto watch = Watch::open(std::filesystem::path(vault_path), paths_, events_, settle_delay_);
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
