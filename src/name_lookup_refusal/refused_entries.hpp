#pragma once
// What the name-lookup refusal library offers, shared by the library and by those who check that it
// is in effect in a process (the program at start, the web-process extension in each web process):
// the C library's entries it stands in front of, the symbol by which it is known, and the loopback's
// own names, which it answers without a resolver. Only the C library's headers: the library is
// loaded into C programs too.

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
