#include "platform/present_request_listener.hpp"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/data_folder_claim.hpp"

namespace quillora {

namespace {

constexpr std::size_t kMostConnections = 8;
constexpr guint kSilenceLimitMs = 2000;
// How long the listener rests when it cannot listen or take a connection (no descriptor left, say)
// before it tries again: long enough not to keep a processor busy, short against a start's wait.
constexpr guint kPauseMs = 250;
// How often the socket's name is looked at where it cannot be watched.
constexpr guint kNameCheckMs = 1000;

template <class Callback>
GSource* attach(GSource* source, GMainContext* context, Callback callback, gpointer data) {
  // GLib calls each source's callback with the arguments of its own kind.
  g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(callback)), data, nullptr);
  g_source_attach(source, context);
  return source;
}

void drop(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
         peer.uid == ::geteuid();
}

// The startup id a request line carries: none for "present", the id for "present <id>" (none when
// the id is not a valid one); no request at all for anything else.
std::optional<std::optional<std::string>> read_request(std::string_view line) {
  if (line == kPresentRequest) return std::optional<std::string>();
  if (!line.starts_with(kPresentRequest) || line.size() <= kPresentRequest.size() + 1 ||
      line[kPresentRequest.size()] != ' ') {
    return std::nullopt;
  }
  const std::string_view id = line.substr(kPresentRequest.size() + 1);
  if (!is_valid_startup_id(id)) return std::optional<std::string>();
  return std::optional<std::string>(std::string(id));
}

}  // namespace

PresentRequestListener::PresentRequestListener(DataFolderClaim& claim, Handler handler)
    : claim_(claim), handler_(std::move(handler)), context_(g_main_context_ref_thread_default()) {
  if (claim_.socket_name_watch() >= 0) {
    name_watch_ = attach(g_unix_fd_source_new(claim_.socket_name_watch(), G_IO_IN), context_,
                         +[](gint, GIOCondition, gpointer self) { return on_name_changed(self); }, this);
  } else {
    name_watch_ = attach(g_timeout_source_new(kNameCheckMs), context_, on_name_changed, this);
  }
  listen();
}

PresentRequestListener::~PresentRequestListener() {
  drop(listening_);
  drop(name_watch_);
  drop(pause_);
  while (!connections_.empty()) close_connection(connections_.front());
  g_main_context_unref(context_);
}

void PresentRequestListener::listen() {
  if (claim_.listening_socket() < 0) {
    pause_listening();
    return;
  }
  listening_ = attach(g_unix_fd_source_new(claim_.listening_socket(), G_IO_IN), context_, on_connection_waiting, this);
}

void PresentRequestListener::pause_listening() {
  drop(listening_);
  if (pause_ == nullptr) pause_ = attach(g_timeout_source_new(kPauseMs), context_, on_pause_over, this);
}

gboolean PresentRequestListener::on_pause_over(gpointer data) {
  auto& self = *static_cast<PresentRequestListener*>(data);
  drop(self.pause_);
  (void)self.claim_.keep_listening_at_its_name();
  self.listen();
  return G_SOURCE_REMOVE;
}

gboolean PresentRequestListener::on_name_changed(gpointer data) {
  auto& self = *static_cast<PresentRequestListener*>(data);
  // Those that reached the socket before its name changed are still answered.
  self.accept_waiting();
  if (self.claim_.keep_listening_at_its_name()) {
    drop(self.listening_);
    if (self.pause_ == nullptr) self.listen();
  }
  return G_SOURCE_CONTINUE;
}

gboolean PresentRequestListener::on_connection_waiting(gint, GIOCondition, gpointer self) {
  static_cast<PresentRequestListener*>(self)->accept_waiting();
  return G_SOURCE_CONTINUE;
}

void PresentRequestListener::accept_waiting() {
  if (claim_.listening_socket() < 0) return;
  for (;;) {
    const int fd = ::accept4(claim_.listening_socket(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // No descriptor left: the socket stays readable, and would wake the loop again at once.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) pause_listening();
      return;
    }
    if (!same_user(fd)) {
      ::close(fd);
      continue;
    }
    Connection& connection = connections_.emplace_back(Connection{this, fd, {}});
    connection.readable =
        attach(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)), context_,
               on_readable, &connection);
    connection.timeout = attach(g_timeout_source_new(kSilenceLimitMs), context_, on_silent, &connection);
    read_from(connection);  // may close it: nothing of it is used after
    if (connections_.size() > kMostConnections) close_connection(connections_.front());
  }
}

gboolean PresentRequestListener::on_readable(gint, GIOCondition, gpointer data) {
  auto& connection = *static_cast<Connection*>(data);
  connection.owner->read_from(connection);  // may close it: nothing of it is used after
  return G_SOURCE_CONTINUE;
}

gboolean PresentRequestListener::on_silent(gpointer data) {
  auto& connection = *static_cast<Connection*>(data);
  connection.owner->close_connection(connection);
  return G_SOURCE_CONTINUE;
}

void PresentRequestListener::read_from(Connection& connection) {
  char piece[128];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, piece, sizeof(piece), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // the rest is still coming
    if (got <= 0) break;  // ended, or failed, before the request was whole
    connection.received.append(piece, static_cast<std::size_t>(got));
    const auto end = connection.received.find('\n');
    if (end == std::string::npos) {
      if (connection.received.size() >= kPresentRequestLimit) break;
      continue;
    }
    if (end + 1 > kPresentRequestLimit) break;
    if (const auto request = read_request(std::string_view(connection.received).substr(0, end))) {
      const std::string_view answer = handler_(*request) ? kPresentedAnswer : kClosingAnswer;
      // A few bytes into an empty socket buffer: written whole at once.
      (void)::send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    break;
  }
  close_connection(connection);
}

void PresentRequestListener::close_connection(Connection& connection) {
  drop(connection.readable);
  drop(connection.timeout);
  ::close(connection.fd);
  connections_.remove_if([&](const Connection& c) { return &c == &connection; });
}

}  // namespace quillora
