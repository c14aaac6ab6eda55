#include "platform/display_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <glib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "name_lookup_refusal/refused_entries.hpp"

namespace quillora {

namespace {

// The host part of `display`, as the X library reads it ("" for none), with the display's and the
// screen's numbers; nothing when it is no display name the X library reads.
struct DisplayName {
  std::string host;
  int display = 0;
  int screen = 0;
};

std::optional<DisplayName> parse_display(const char* display) {
  char* host = nullptr;
  DisplayName parsed;
  if (xcb_parse_display(display, &host, &parsed.display, &parsed.screen) == 0) return std::nullopt;
  parsed.host = host;
  std::free(host);
  return parsed;
}

}  // namespace

std::optional<std::string> display_by_address(const char* display) {
  if (display == nullptr) return std::nullopt;
  const auto parsed = parse_display(display);
  if (!parsed) return std::nullopt;
  std::string_view host = parsed->host;
  // An IPv6 address may come in brackets.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // No host, the local socket, an address written out, a loopback name (which the processes may ask
  // for), or a DECnet node (host "name:"), which no lookup is made for.
  if (host.empty() || host == "unix" || host.back() == ':' || is_numeric_address(std::string(host).c_str()) ||
      is_loopback_name(parsed->host.c_str())) {
    return std::nullopt;
  }
  // Reached as the toolkit will reach it, and at once let go: the address is the one the X library
  // connected to, the first of the name's addresses that answered.
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen);
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  const bool reached = xcb_connection_has_error(connection) == 0 &&
                       getpeername(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&peer), &length) == 0;
  xcb_disconnect(connection);
  if (!reached) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  const std::string numbers = ":" + std::to_string(parsed->display) + "." + std::to_string(parsed->screen);
  if (peer.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    return text + numbers;
  }
  if (peer.ss_family != AF_INET6) return std::nullopt;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
  inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  if (v6->sin6_scope_id != 0) {
    // The name-lookup refusal answers an address written out, and one with a zone is not.
    throw std::runtime_error(std::string("its display ") + display + " is named by a host name, which " +
                             "its processes may not look up, and its address " + text +
                             " holds a network zone, which they could not be given instead; name the display "
                             "by an address without a zone, or start the program on this machine's display (:N)");
  }
  return "[" + std::string(text) + "]" + numbers;
}

void name_display_by_address() {
  if (const auto by_address = display_by_address(g_getenv("DISPLAY"))) g_setenv("DISPLAY", by_address->c_str(), TRUE);
}

}  // namespace quillora
