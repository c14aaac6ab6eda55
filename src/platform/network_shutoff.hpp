#pragma once
// Keeps the windows' web context off the network. The pages need none: they come from the program's
// own scheme, served in this process, and reach the back end through the script message bridge. The
// content policy refuses the requests a page makes, but not what WebKit's network process does on a
// page's hint: a `preconnect` link opens a connection to whatever host it names, and a
// `dns-prefetch` link has the system's resolver look up whatever name it holds, which the resolver
// passes on to whoever serves that name's domain: each a way out for anything a script can read. So
// every connection the network process would open, whatever its scheme and host, is sent to a proxy
// that cannot answer, and no process the program starts may look up a host name at all.
// Thread safety: main thread only.

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

// A TCP port on 127.0.0.1 that nothing answers on, kept so for as long as this object lives: its
// socket is bound and never listens, so a connection to it is refused at once, and no other socket
// of any program may bind the port while it is held (neither address nor port reuse lets one share
// it). A port merely believed to be free would not do: a program of the same user could listen on
// it later and receive every request as their proxy.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ~ClosedLoopbackPort();
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;

  // The port held. If the system gave no socket, port 1: below the first unprivileged port, so only
  // a privileged process can listen there.
  std::uint16_t port() const { return port_; }

 private:
  int socket_ = -1;
  std::uint16_t port_ = 1;
};

// Sends every connection `context`'s network process opens, for every scheme and every host, to an
// HTTP proxy on 127.0.0.1:`port`. Takes effect for the network process started after it: call it
// before the first page loads.
void send_every_connection_to(WebKitWebContext* context, std::uint16_t port);

// The library (src/name_lookup_refusal/) that, loaded into a process before any other, refuses
// every host name it is asked to look up and still answers numeric addresses and the loopback's own
// names. Found beside the program (program_files.hpp). Throws std::runtime_error, naming the file,
// when it is missing.
std::string name_lookup_refusal_library();

// Loads `library`, a path the loader takes as it is written (ChildProcessPreload::preloaded()), and
// lets it go again: the loader only warns about a preload it cannot load (an empty file, one the
// user may not read) and starts the process without it. Throws std::runtime_error ("its name-lookup
// refusal library, ... cannot be loaded: <why>") when it does not load, or when it does not itself
// stand in for every entry of the C library that it is to refuse (refused_entries.hpp).
void check_name_lookup_refusal_loads(const std::string& library);

// What a process's memory map shows of the preload.
enum class PreloadSeen {
  Loaded,
  // Not mapped, while the libraries the program needs are: the loader left the preload out. Also
  // when the map cannot be read.
  Missing,
  // Neither the preload nor the C library mapped yet: the loader is still at work.
  NotYet,
  // The process has ended.
  Gone,
};

// Has every process started from here on (WebKit's network process, its web processes and their
// helpers) load `library` before any other library, the user's own preloads kept after it, once it
// has seen that the path given to the loader loads (check_name_lookup_refusal_loads, whose refusal
// it throws). WebKit starts its network process as the web context is made, so this comes before.
//
// The loader splits its preload list at colons and spaces, and reads `$ORIGIN`, `$LIB` and
// `$PLATFORM` in it as names of its own, so a library whose path holds any of ' ', ':' or '$' is
// preloaded through a link to it, made in a folder of this object's own (mode 0700) under
// $XDG_RUNTIME_DIR, else the temporary folder, else /tmp: the first whose own path holds none of
// them, where the web processes' sandbox can show it, and where no other user can change what the
// place or any folder on the way to it holds (each is this user's or root's, and nobody else may
// write in it but under the sticky bit of a folder of this user's or root's); and where the link or
// copy can be made. A library where the sandbox cannot show it (below /dev, /proc or /sys) is
// preloaded from a copy in such a folder. The folder is this object's for as long as it lives: it
// holds an exclusive lock on it (flock), which the system lets go when the process ends however it
// ends, and it removes the folder when it goes. A start removes every such folder, in each of those
// places that no other user can change, whose lock nobody holds: those of programs that have ended
// (a crash, a kill), whichever process or namespace they ran in; only a folder of this user's that
// nobody else may write in and that holds nothing but what a link folder holds (links, a copy of
// the library, folders of links).
//
// Changes the environment: make it while the process has only one thread, and keep it for as long
// as processes may be started (WebKit starts a web process again after one ends); the environment
// is left as it is when it goes. Throws std::runtime_error when no link or copy can be made, naming
// each place tried and why it was passed over or what the system answered there ("... and no link
// to it or copy of it could be made (in /run/user/1000: Read-only file system; in /tmp: writable by
// other users)"), and then leaves neither folder nor environment changed.
class ChildProcessPreload {
 public:
  explicit ChildProcessPreload(const std::string& library);
  ~ChildProcessPreload();
  ChildProcessPreload(const ChildProcessPreload&) = delete;
  ChildProcessPreload& operator=(const ChildProcessPreload&) = delete;

  // The path the loader is given: the library's own, or the link or copy.
  const std::string& preloaded() const { return preloaded_; }

  // The folder WebKit is to load `module` (a module of the program's, alone in its folder) from: its
  // own, or, when its path holds a '$', which dlopen reads as the loader does, a folder in this
  // object's folder (made if need be, as above) that holds a link to it. Throws std::runtime_error,
  // naming the places tried and why, when no link can be made.
  std::string loadable_module_folder(const std::string& module);

  // What a web process's sandbox must show, read-only, for the preload to load there: the library
  // and, when it is reached through a link, the link's folder; and the modules reached through
  // links there.
  std::vector<std::string> sandbox_paths() const;

  // What the memory map of process `process`, one that sees the files as this one does (not in a
  // sandbox), shows of the file that the loader maps for the preload.
  PreloadSeen seen_in(pid_t process) const;

 private:
  void remove_link();

  std::string library_;
  std::string preloaded_;
  // Both empty when the library is preloaded from its own path.
  std::string link_folder_;
  std::string link_;
  // The open link folder, whose lock this object holds; -1 without a folder.
  int link_folder_lock_ = -1;
  // link_ is a copy of the library, not a link to it.
  bool copied_ = false;
  // The real paths of the modules given links in the folder (loadable_module_folder).
  std::vector<std::string> linked_modules_;
  // The file the loader maps: as a process's memory map names it, and its device and inode.
  std::string mapped_path_;
  dev_t mapped_device_ = 0;
  ino_t mapped_inode_ = 0;
};

// The processes this process started that run WebKit's network process, found by their name.
std::vector<pid_t> network_processes();

// The preload list with `library` first and then the user's own list (`users`, null when unset), as
// it was: the first library that defines a function is the one every caller reaches.
std::string preload_list(std::string_view library, const char* users);

}  // namespace quillora
