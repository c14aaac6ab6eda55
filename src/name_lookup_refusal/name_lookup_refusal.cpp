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
// The loopback's own names, "localhost" and those under it, are answered here with the loopback's
// addresses, since they never leave the machine: a display reached over TCP is named so
// ("localhost:10.0" under SSH's X forwarding), and a web process that cannot open its display takes
// the program down.
//
// Only the C library's functions are used here: the library is loaded into C programs too (bwrap,
// xdg-dbus-proxy), which should not have to load the C++ one.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <resolv.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "refused_entries.hpp"

#define QUILLORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using quillora::is_loopback_name;
using quillora::is_numeric_address;

// The definition this library stands in front of: the C library's, or another preloaded one's.
template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The form of a host name that may be asked of the C library: a numeric address as it is, a loopback
// name as the loopback's address of `family`, and no other name (null).
const char* answerable_form(const char* name, int family) {
  if (is_numeric_address(name)) return name;
  if (is_loopback_name(name)) return family == AF_INET6 ? "::1" : "127.0.0.1";
  return nullptr;
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

// A loopback name's addresses, IPv6's first as the C library sorts them: each asked of the C library
// written out, so that the hints (family, socket type, protocol, flags) and the service are taken as
// it takes them for an address. Only the first result keeps a canonical name, as in the C library's.
int loopback_addresses(GetAddrInfo real, const char* service, const addrinfo& hints, addrinfo** result) {
  const char* addresses[2];
  int count = 0;
  if (hints.ai_family == AF_INET6 || hints.ai_family == AF_UNSPEC) addresses[count++] = "::1";
  if (hints.ai_family == AF_INET || hints.ai_family == AF_UNSPEC) addresses[count++] = "127.0.0.1";
  // Another family: the C library's own answer for it.
  if (count == 0) return real("127.0.0.1", service, &hints, result);
  addrinfo* first = nullptr;
  addrinfo** end = &first;
  int failure = 0;
  for (int i = 0; i < count; ++i) {
    addrinfo* found = nullptr;
    const int code = real(addresses[i], service, &hints, &found);
    if (code != 0) {
      // AI_ADDRCONFIG may leave one family out: an error only when neither gives an answer.
      if (failure == 0) failure = code;
      continue;
    }
    if (first != nullptr && found->ai_canonname != nullptr) {
      free(found->ai_canonname);
      found->ai_canonname = nullptr;
    }
    *end = found;
    while (*end != nullptr) end = &(*end)->ai_next;
  }
  if (first == nullptr) return failure;
  *result = first;
  return 0;
}

// getaddrinfo as this library answers it, for its own entry and for getaddrinfo_a's requests.
int answer_addresses(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  const auto real = next<GetAddrInfo>("getaddrinfo");
  if (real == nullptr) return EAI_SYSTEM;
  // No host: the wildcard or the loopback address, which needs no lookup.
  if (node == nullptr) return real(node, service, hints, result);
  // Without hints the C library takes these flags and any family.
  addrinfo numeric_only{};
  numeric_only.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;
  numeric_only.ai_family = AF_UNSPEC;
  if (hints != nullptr) numeric_only = *hints;
  // A caller that asks for an address alone gets no name answered, not even a loopback one.
  const bool names_allowed = (numeric_only.ai_flags & AI_NUMERICHOST) == 0;
  // The C library's own numeric reading, with no lookup at all: a name then gives EAI_NONAME, the
  // answer for a name that does not exist.
  numeric_only.ai_flags |= AI_NUMERICHOST;
  if (names_allowed && is_loopback_name(node)) return loopback_addresses(real, service, numeric_only, result);
  return real(node, service, &numeric_only, result);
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

struct ThreadNotification {
  void (*function)(sigval);
  sigval value;
};

void* run_thread_notification(void* data) {
  const ThreadNotification notification = *static_cast<ThreadNotification*>(data);
  free(data);
  notification.function(notification.value);
  return nullptr;
}

// Tells the caller of getaddrinfo_a that its requests are done, as `event` asks and as the C library
// tells it: a signal queued to the process (si_code SI_ASYNCNL), or the function run on a thread of
// its own. False when it cannot be told.
bool notify_done(const sigevent* event) {
  if (event == nullptr) return true;
  if (event->sigev_notify == SIGEV_SIGNAL) {
    siginfo_t info{};
    info.si_signo = event->sigev_signo;
    info.si_code = SI_ASYNCNL;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value = event->sigev_value;
    return syscall(SYS_rt_sigqueueinfo, getpid(), event->sigev_signo, &info) == 0;
  }
  if (event->sigev_notify != SIGEV_THREAD) return true;
  auto* notification = static_cast<ThreadNotification*>(malloc(sizeof(ThreadNotification)));
  if (notification == nullptr) return false;
  *notification = ThreadNotification{event->sigev_notify_function, event->sigev_value};
  pthread_attr_t detached;
  auto* attributes = static_cast<pthread_attr_t*>(event->sigev_notify_attributes);
  if (attributes == nullptr) {
    pthread_attr_init(&detached);
    pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
    attributes = &detached;
  }
  pthread_t thread;
  const int code = pthread_create(&thread, attributes, run_thread_notification, notification);
  if (attributes == &detached) pthread_attr_destroy(&detached);
  if (code != 0) free(notification);
  return code == 0;
}

}  // namespace

// The library's name (refused_entries.hpp): whoever finds an entry of the C library defined in the
// same file as this knows the library stands in front of it.
QUILLORA_EXPORT int quillora_refuses_name_lookups() { return 1; }

QUILLORA_EXPORT int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  return answer_addresses(node, service, hints, result);
}

// The C library's background lookups: each request is answered here at once, as getaddrinfo
// answers it, so none is ever queued for the C library's threads. Its gai_error reads the outcome
// from the request itself, and its gai_suspend and gai_cancel, finding none of these requests among
// those it has queued, take each as done: a caller that waits returns at once.
QUILLORA_EXPORT int getaddrinfo_a(int mode, gaicb* list[], int count, sigevent* event) {
  if (mode != GAI_WAIT && mode != GAI_NOWAIT) {
    errno = EINVAL;
    return EAI_SYSTEM;
  }
  for (int i = 0; i < count; ++i) {
    gaicb* request = list[i];
    if (request == nullptr) continue;
    request->ar_result = nullptr;
    request->__return =
        answer_addresses(request->ar_name, request->ar_service, request->ar_request, &request->ar_result);
  }
  // A caller that waits for the notification would wait for ever without it: it hears so, as when
  // requests could not be queued.
  if (mode == GAI_NOWAIT && !notify_done(event)) return EAI_AGAIN;
  return 0;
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
  const char* asked = answerable_form(name, AF_INET);
  if (asked == nullptr) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
  }
  const auto real = next<hostent* (*)(const char*)>("gethostbyname");
  return real == nullptr ? nullptr : real(asked);
}

QUILLORA_EXPORT hostent* gethostbyname2(const char* name, int family) {
  const char* asked = answerable_form(name, family);
  if (asked == nullptr) {
    h_errno = HOST_NOT_FOUND;
    return nullptr;
  }
  const auto real = next<hostent* (*)(const char*, int)>("gethostbyname2");
  return real == nullptr ? nullptr : real(asked, family);
}

// The reentrant forms answer a name that does not exist with 0, no result and HOST_NOT_FOUND.
QUILLORA_EXPORT int gethostbyname_r(const char* name, hostent* entry, char* buffer, size_t buffer_length,
                                    hostent** result, int* error) {
  const char* asked = answerable_form(name, AF_INET);
  if (asked == nullptr) {
    *result = nullptr;
    *error = HOST_NOT_FOUND;
    return 0;
  }
  using Function = int (*)(const char*, hostent*, char*, size_t, hostent**, int*);
  const auto real = next<Function>("gethostbyname_r");
  return real == nullptr ? ENOSYS : real(asked, entry, buffer, buffer_length, result, error);
}

QUILLORA_EXPORT int gethostbyname2_r(const char* name, int family, hostent* entry, char* buffer, size_t buffer_length,
                                     hostent** result, int* error) {
  const char* asked = answerable_form(name, family);
  if (asked == nullptr) {
    *result = nullptr;
    *error = HOST_NOT_FOUND;
    return 0;
  }
  using Function = int (*)(const char*, int, hostent*, char*, size_t, hostent**, int*);
  const auto real = next<Function>("gethostbyname2_r");
  return real == nullptr ? ENOSYS : real(asked, family, entry, buffer, buffer_length, result, error);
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
