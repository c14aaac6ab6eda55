#pragma once
// One running program per data folder.
//
// Two programs on one data folder each keep the vault in memory and save it whole: the last save
// silently undoes what the other saved. So the program that starts on a data folder first claims it:
// it holds an exclusive lock on the folder's file "instance.lock" for as long as it runs (the kernel
// lets the lock go when the process ends, however it ends, so nothing a dead program leaves behind
// stops a later start), notes its process there, and listens on the socket "instance.socket" beside
// it. A later start on the same folder asks the running program there to bring its main window to
// the front, and ends; one that finds the program on its way out (it answers "closing", or nothing)
// waits for the lock and then starts as the first one did, still asking whoever listens meanwhile,
// so a program that took the folder first presents its window for it. Another data folder is
// another program's.
//
// The socket's name is the only way to reach the running program, and other programs of the user
// may remove or replace what stands there. The holder watches the name and listens anew there
// whenever it no longer leads to its socket; only the holder ever touches the name, and what it
// finds there in place of its socket is removed when it holds nothing (a link, an empty file or
// folder) and otherwise moved aside as "instance.socket.moved-aside" (then "-2", "-3"...).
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
#include <cstdint>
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

  // The socket later starts ask on, listening and non-blocking; -1 while none could be made (the
  // lock still holds the folder; keep_listening_at_its_name tries again).
  int listening_socket() const noexcept { return socket_fd_; }
  // Readable (non-blocking) when something at the socket's name in the folder may have changed;
  // -1 when the name cannot be watched.
  int socket_name_watch() const noexcept { return watch_fd_; }
  // Takes in what the watch has seen. When the name no longer leads to this program's socket (it
  // was removed, or replaced by a file, a link or a folder), or no socket could be made before,
  // clears the name as the header says and listens anew there; a socket whose mode was changed
  // gets its own back. True when listening_socket() changed: the connections still waiting on the
  // old one, which it closes, should have been taken first. Does nothing once listening stopped.
  bool keep_listening_at_its_name();
  // Closes the socket and removes its file (when the name still leads to it): later starts find
  // nobody to ask, and wait for the lock.
  void stop_listening();

 private:
  friend struct DataFolderClaimMaker;
  DataFolderClaim(int folder_fd, int lock_fd, std::string socket_address);
  // Makes the name this program's socket, listening; false when it could not.
  bool listen_at_its_name();
  bool name_leads_to_socket() const;

  int folder_fd_;
  int lock_fd_;
  int socket_fd_ = -1;
  int watch_fd_ = -1;
  // The path the socket is bound at (see socket_address in the source); empty when none fits.
  std::string socket_address_;
  // The socket file's identity in the folder, as it was made.
  std::uint64_t socket_device_ = 0;
  std::uint64_t socket_inode_ = 0;
  bool listening_stopped_ = false;
};

// A program of the same data folder runs, and was asked to bring its main window to the front.
struct PresentedElsewhere {};
// Why the data folder could not be claimed. Worded for the person by the program's start-up, in
// the person's language.
struct ClaimRefused {
  enum class Reason : std::uint8_t {
    // The folder cannot be opened: `error` says why.
    FolderUnusable,
    // Its lock file cannot be opened or locked: `error` says why.
    LockUnusable,
    // Another program holds the lock and did not let it go within the patience, having answered
    // nothing to any request...
    HolderDidNotAnswer,
    // ...or having said it is on its way out...
    HolderOnItsWayOut,
    // ...or without being asked (a start that must run on the folder itself).
    HolderDidNotLetGo,
  };
  Reason reason;
  std::filesystem::path folder;
  std::string error;
  // The holder's process, when it noted itself in the lock file and still runs.
  std::optional<long> holder_pid;
  std::chrono::milliseconds patience{0};
  // The holder's process was stopped (as a job stopped in its terminal is) when the start gave up:
  // until it is continued it neither answers nor lets the folder go, nor ends on a plain kill.
  bool holder_stopped = false;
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
// Refused when the folder's lock cannot be used, or when its holder neither presented its window
// nor let the folder go within the patience (a request it has taken but not yet answered is
// awaited a little longer).
ClaimOutcome claim_data_folder(const std::filesystem::path& data_dir, const ClaimOptions& options = {});

}  // namespace quillora
