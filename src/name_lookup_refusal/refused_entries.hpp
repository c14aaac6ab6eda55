#pragma once
// What the name-lookup refusal library offers, shared by the library and by those who check that it
// is in effect in a process (the program at start, the web-process extension in each web process):
// the C library's entries it stands in front of, the symbol by which it is known, and the loopback's
// own names and addresses written out, which it answers without a resolver. Only the C library's
// headers: the library is loaded into C programs too.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <link.h>
#include <netinet/in.h>
#include <string.h>

namespace quillora {

// Defined by the library alone, so that a process can tell whether the definition of an entry that
// it reaches is the library's.
inline constexpr const char* kNameLookupRefusalSymbol = "quillora_refuses_name_lookups";

// Every entry of the C library that takes a host name or gives one, and that the library stands in
// front of; the resolver's query functions also under the names that programs built against the C
// library before 2.34 still call.
inline constexpr const char* kRefusedNameLookupEntries[] = {
    "getaddrinfo",     "getaddrinfo_a",    "getnameinfo",      "gethostbyname",   "gethostbyname2",
    "gethostbyname_r", "gethostbyname2_r", "gethostbyaddr",    "gethostbyaddr_r", "res_query",
    "res_search",      "res_querydomain",  "res_send",         "res_nquery",      "res_nsearch",
    "res_nquerydomain", "res_nsend",       "__res_query",      "__res_search",    "__res_querydomain",
    "__res_send",      "__res_nquery",     "__res_nsearch",    "__res_nquerydomain", "__res_nsend",
};

// The file whose definition of `name` a lookup in `scope` (a handle from dlopen, or RTLD_DEFAULT for
// what every call in the process binds to) finds; null when it finds none.
inline const link_map* definer_of(void* scope, const char* name) {
  void* const symbol = dlsym(scope, name);
  Dl_info where{};
  link_map* file = nullptr;
  if (symbol == nullptr || dladdr1(symbol, &where, reinterpret_cast<void**>(&file), RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  return file;
}

// The first of the refused entries, then the library's own symbol, whose definition a lookup in
// `scope` does not find in `library` (the refusal's file, as the loader keeps it); null when it finds
// every one there. A handle's lookups include its dependencies': the C library's getaddrinfo is found
// through any library at all, so what counts is the file that defines it.
inline const char* first_entry_not_refused(void* scope, const link_map* library) {
  for (const char* entry : kRefusedNameLookupEntries) {
    if (definer_of(scope, entry) != library) return entry;
  }
  return definer_of(scope, kNameLookupRefusalSymbol) == library ? nullptr : kNameLookupRefusalSymbol;
}

// An address written out, which the C library reads without asking anyone. Stricter than the C
// library's own reading (no "127.1", no zone after an IPv6 address): a form it would pass to NSS
// must never get through.
inline bool is_numeric_address(const char* host) {
  if (host == nullptr) return false;
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// Whether `name` is "localhost" or a name under it ("app.localhost"), in any letter case, with or
// without a final dot: names that stand for the loopback itself and never reach a resolver. Every
// label must hold something, as in any name a resolver would be asked for.
inline bool is_loopback_name(const char* name) {
  if (name == nullptr) return false;
  static constexpr char kLoopback[] = "localhost";
  static constexpr size_t kLoopbackLength = sizeof kLoopback - 1;
  size_t length = strlen(name);
  if (length > 0 && name[length - 1] == '.') --length;
  if (length < kLoopbackLength) return false;
  const size_t start = length - kLoopbackLength;
  for (size_t i = 0; i < kLoopbackLength; ++i) {
    // ASCII letters only: a locale's case rules (Turkish dotless i) must not change the answer.
    char c = name[start + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kLoopback[i]) return false;
  }
  if (start == 0) return true;
  if (name[start - 1] != '.') return false;
  for (size_t i = 0; i < start; ++i) {
    if (name[i] == '.' && (i == 0 || name[i - 1] == '.')) return false;
  }
  return true;
}

}  // namespace quillora
