// A library the program preloads into every process it starts (WebKit's network process, its web
// processes and their helpers), so that none of them asks a resolver for a host name, whatever the
// page asks of WebKit. The program needs no name resolved: its pages come from its own scheme, and
// every connection WebKit opens goes to a proxy named by its numeric address. A name looked up on a
// page's hint (<link rel="dns-prefetch">) is a way out for anything a script can read: the system
// resolver passes it on to whoever serves the name's domain, and neither the proxy nor the content
// policy sees it.
//
// The refusal sits in front of every C library entry that takes a host name or gives one, before
// nscd, NSS and their modules (files, dns, resolve, mdns...), whichever of them the system's
// nsswitch.conf names: a numeric address is still answered, without any lookup, and a name is
// answered as the resolver answers a name that does not exist; a reverse lookup as for an address
// that has no name (getnameinfo then writes the address out, as the C library does). The resolver's
// own query functions (res_query and its kin), which only ever ask a name server, refuse everything.
//
// Only the C library's functions are used here: the library is loaded into C programs too (bwrap,
// xdg-dbus-proxy), which should not have to load the C++ one.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#define QUILLORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The definition this library stands in front of: the C library's, or another preloaded one's.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// An address written out, which the C library reads without asking anyone. Stricter than the C
// library's own reading (no "127.1", no zone after an IPv6 address): a form it would pass to NSS
// must never get through.
bool is_numeric_address(const char* host) {
  if (host == nullptr) return false;
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

int refused_query(res_state state) {
  if (state != nullptr) state->res_h_errno = HOST_NOT_FOUND;
  h_errno = HOST_NOT_FOUND;
  return -1;
}

int refused_send() {
  // A ready query names nothing to refuse as absent: it is answered as if no name server could be
  // reached, as the C library answers then.
  errno = ECONNREFUSED;
  return -1;
}

}  // namespace

QUILLORA_EXPORT int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  using Function = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  const auto real = next<Function>("getaddrinfo");
  if (real == nullptr) return EAI_SYSTEM;
  // No host: the wildcard or the loopback address, which needs no lookup.
  if (node == nullptr) return real(node, service, hints, result);
  // Without hints the C library takes these flags and any family.
  addrinfo numeric_only{};
  numeric_only.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
  numeric_only.ai_family = AF_UNSPEC;
  if (hints != nullptr) numeric_only = *hints;
  // The C library's own numeric reading, with no lookup at all: a name then gives EAI_NONAME, the
  // answer for a name that does not exist.
  numeric_only.ai_flags |= AI_NUMERICHOST;
  return real(node, service, &numeric_only, result);
}

QUILLORA_EXPORT int getnameinfo(const sockaddr* address, socklen_t address_length, char* host, socklen_t host_length,
                                char* service, socklen_t service_length, int flags) {
  using Function = int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
  const auto real = next<Function>("getnameinfo");
  if (real == nullptr) return EAI_SYSTEM;
  const bool host_asked = host != nullptr && host_length > 0;
  if (host_asked && (flags & NI_NAMEREQD) != 0) return EAI_NONAME;
  return real(address, address_length, host, host_length, service, service_length,
              host_asked ? flags | NI_NUMERICHOST : flags);
}

QUILLORA_EXPORT hostent* gethostbyname(const char* name) {
  if (!is_numeric_address(name)) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
  }
  const auto real = next<hostent* (*)(const char*)>("gethostbyname");
  return real == nullptr ? nullptr : real(name);
}

QUILLORA_EXPORT hostent* gethostbyname2(const char* name, int family) {
  if (!is_numeric_address(name)) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
  }
  const auto real = next<hostent* (*)(const char*, int)>("gethostbyname2");
  return real == nullptr ? nullptr : real(name, family);
}

// The reentrant forms answer a name that does not exist with 0, no result and HOST_NOT_FOUND.
QUILLORA_EXPORT int gethostbyname_r(const char* name, hostent* entry, char* buffer, size_t buffer_length,
                                    hostent** result, int* error) {
  if (!is_numeric_address(name)) {
    *result = nullptr;
    *error = HOST_NOT_FOUND;
    return 0;
  }
  using Function = int (*)(const char*, hostent*, char*, size_t, hostent**, int*);
  const auto real = next<Function>("gethostbyname_r");
  return real == nullptr ? ENOSYS : real(name, entry, buffer, buffer_length, result, error);
}

QUILLORA_EXPORT int gethostbyname2_r(const char* name, int family, hostent* entry, char* buffer, size_t buffer_length,
                                     hostent** result, int* error) {
  if (!is_numeric_address(name)) {
    *result = nullptr;
    *error = HOST_NOT_FOUND;
    return 0;
  }
  using Function = int (*)(const char*, int, hostent*, char*, size_t, hostent**, int*);
  const auto real = next<Function>("gethostbyname2_r");
  return real == nullptr ? ENOSYS : real(name, family, entry, buffer, buffer_length, result, error);
}

// A reverse lookup always asks for a name.
QUILLORA_EXPORT hostent* gethostbyaddr(const void*, socklen_t, int) {
  h_errno = HOST_NOT_FOUND;
  return nullptr;
}

QUILLORA_EXPORT int gethostbyaddr_r(const void*, socklen_t, int, hostent*, char*, size_t, hostent** result,
                                    int* error) {
  *result = nullptr;
  *error = HOST_NOT_FOUND;
  return 0;
}

// The resolver's query functions, which only ever ask a name server.
QUILLORA_EXPORT int res_query(const char*, int, int, unsigned char*, int) noexcept { return refused_query(nullptr); }
QUILLORA_EXPORT int res_search(const char*, int, int, unsigned char*, int) noexcept { return refused_query(nullptr); }
QUILLORA_EXPORT int res_querydomain(const char*, const char*, int, int, unsigned char*, int) noexcept {
  return refused_query(nullptr);
}
QUILLORA_EXPORT int res_send(const unsigned char*, int, unsigned char*, int) noexcept { return refused_send(); }
QUILLORA_EXPORT int res_nquery(res_state state, const char*, int, int, unsigned char*, int) noexcept {
  return refused_query(state);
}
QUILLORA_EXPORT int res_nsearch(res_state state, const char*, int, int, unsigned char*, int) noexcept {
  return refused_query(state);
}
QUILLORA_EXPORT int res_nquerydomain(res_state state, const char*, const char*, int, int, unsigned char*,
                                     int) noexcept {
  return refused_query(state);
}
QUILLORA_EXPORT int res_nsend(res_state, const unsigned char*, int, unsigned char*, int) noexcept {
  return refused_send();
}

// The same under the names that programs built against the C library before 2.34 still call: its
// headers renamed them so.
#define QUILLORA_OLD_NAME(name, parameters) \
  QUILLORA_EXPORT int __##name parameters noexcept __attribute__((alias(#name)));
QUILLORA_OLD_NAME(res_query, (const char*, int, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_search, (const char*, int, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_querydomain, (const char*, const char*, int, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_send, (const unsigned char*, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_nquery, (res_state, const char*, int, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_nsearch, (res_state, const char*, int, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_nquerydomain, (res_state, const char*, const char*, int, int, unsigned char*, int))
QUILLORA_OLD_NAME(res_nsend, (res_state, const unsigned char*, int, unsigned char*, int))
