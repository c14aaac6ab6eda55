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

PresentRequestListener::PresentRequestListener(int listening_socket, Handler handler)
    : listening_fd_(listening_socket), handler_(std::move(handler)), context_(g_main_context_ref_thread_default()) {
  if (listening_fd_ < 0) return;
  listening_ = attach(g_unix_fd_source_new(listening_fd_, G_IO_IN), context_, on_connection_waiting, this);
}

PresentRequestListener::~PresentRequestListener() {
  drop(listening_);
  while (!connections_.empty()) close_connection(connections_.front());
  g_main_context_unref(context_);
}

gboolean PresentRequestListener::on_connection_waiting(gint, GIOCondition, gpointer self) {
  static_cast<PresentRequestListener*>(self)->accept_waiting();
  return G_SOURCE_CONTINUE;
}

void PresentRequestListener::accept_waiting() {
  for (;;) {
    const int fd = ::accept4(listening_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none waiting (or no descriptor left: the rest wait in the queue)
    }
    if (!same_user(fd) || connections_.size() >= kMostConnections) {
      ::close(fd);
      continue;
    }
    Connection& connection = connections_.emplace_back(Connection{this, fd, {}});
    connection.readable =
        attach(g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR)), context_,
               on_readable, &connection);
    connection.timeout = attach(g_timeout_source_new(kSilenceLimitMs), context_, on_silent, &connection);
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
