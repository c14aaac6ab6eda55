#pragma once
// One running program per data folder.
//
// Two programs on one data folder each keep the vault in memory and save it whole: the last save
// silently undoes what the other saved. So the program that starts on a data folder first claims it:
// it holds an exclusive lock on the folder's file "instance.lock" for as long as it runs (the kernel
// lets the lock go when the process ends, however it ends, so nothing a dead program leaves behind
// stops a later start), and listens on the socket "instance.socket" beside it. A later start on the
// same folder asks the running program there to bring its main window to the front, and ends; one
// that finds the program on its way out (it answers "closing", or nothing) waits for the lock and
// then starts as the first one did. Another data folder is another program's.
//
// The data folder is its owner's alone (0700), and the program answers only a peer of its own user
// (present_request_listener.hpp). A request says "present" and carries at most the launcher's
// startup-notification id, which only decides the time the window manager weighs the request by.
//
//   request: "present\n" or "present <startup id>\n"      answer: "presented\n" or "closing\n"
//
// Thread safety: claim_data_folder blocks (for as long as its patience) and may run on any thread;
// it starts no thread, so it may run while the program must still have only one. A DataFolderClaim
// belongs to the thread that uses it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillora {

inline constexpr std::string_view kInstanceLockFile = "instance.lock";
inline constexpr std::string_view kInstanceSocketFile = "instance.socket";
inline constexpr std::string_view kPresentRequest = "present";
inline constexpr std::string_view kPresentedAnswer = "presented\n";
inline constexpr std::string_view kClosingAnswer = "closing\n";
// How long a line of a request may be, its line feed included.
inline constexpr std::size_t kPresentRequestLimit = 320;

// Whether `id` is a startup-notification id a request may carry: 1 to 255 printable ASCII
// characters, none of them a space.
bool is_valid_startup_id(std::string_view id);

// The time of the launch that `startup_id` says (its "_TIME<n>" part, the X server time of the click
// that started it), or nothing.
std::optional<std::uint32_t> launch_time_of(std::string_view startup_id);

// The data folder, held by this program.
class DataFolderClaim {
 public:
  DataFolderClaim(DataFolderClaim&& other) noexcept;
  DataFolderClaim& operator=(DataFolderClaim&&) = delete;
  DataFolderClaim(const DataFolderClaim&) = delete;
  DataFolderClaim& operator=(const DataFolderClaim&) = delete;
  // Stops listening and lets the lock go.
  ~DataFolderClaim();

  // The socket later starts ask on, listening and non-blocking; -1 when it could not be made (the
  // lock still holds the folder, and later starts then wait for it and give up).
  int listening_socket() const noexcept { return socket_fd_; }
  // Closes the socket and removes its file: later starts find nobody to ask, and wait for the lock.
  void stop_listening();

 private:
  friend struct DataFolderClaimMaker;
  DataFolderClaim(int folder_fd, int lock_fd, int socket_fd) noexcept
      : folder_fd_(folder_fd), lock_fd_(lock_fd), socket_fd_(socket_fd) {}

  int folder_fd_;
  int lock_fd_;
  int socket_fd_;
};

// A program of the same data folder runs, and was asked to bring its main window to the front.
struct PresentedElsewhere {};
// Why the data folder could not be claimed, in words for the person, naming the folder.
struct ClaimRefused {
  std::string why;
};
using ClaimOutcome = std::variant<DataFolderClaim, PresentedElsewhere, ClaimRefused>;

struct ClaimOptions {
  // Sent with the request to present, when valid.
  std::optional<std::string> startup_id;
  // False for a start that must run on the folder itself (one for automation): it asks nothing of
  // a running program, and only waits for the lock.
  bool ask_running_program = true;
  // How long a start waits for a program on its way out (or one that does not answer) to let the
  // folder go.
  std::chrono::milliseconds patience = std::chrono::seconds(10);
};

// Claims `data_dir` (which exists), or asks the program that holds it to present its main window.
// Refused when the folder's lock cannot be used, or when its holder neither answered nor let it go
// within the patience.
ClaimOutcome claim_data_folder(const std::filesystem::path& data_dir, const ClaimOptions& options = {});

}  // namespace quillora
