// Asks the C library for names and addresses through each of its entries that can reach a resolver,
// and prints what each answered, as one JSON array of {"entry", "asks", "answer"}: "asks" is the
// name a resolver would be asked for, which the name lookup test finds in its resolver's log. Names
// are made from BASE (one label per entry before it); reverse lookups ask for 192.0.2.x, addresses
// kept for documentation, so that no hosts file holds them. The loopback's own names ("localhost"
// and those under it), and names that only resemble them, are asked as they are.
//
//   name_lookup_probe <base>
//
// Run only inside the name lookup test's own network namespace: without the name-lookup refusal
// preloaded, every name below goes to the resolver that resolv.conf names.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <resolv.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string address_text(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  return inet_ntop(family, address, text, sizeof text) == nullptr ? "?" : text;
}

std::string socket_type_text(int type) {
  switch (type) {
    case SOCK_STREAM: return "stream";
    case SOCK_DGRAM: return "datagram";
    case SOCK_RAW: return "raw";
    default: return "socket type " + std::to_string(type);
  }
}

// Every address given, in its order, with its port, socket type and protocol.
std::string gai_answer(int code, addrinfo* result) {
  if (code != 0) return std::string("error: ") + gai_strerror(code);
  std::string answer;
  for (const addrinfo* at = result; at != nullptr; at = at->ai_next) {
    if (!answer.empty()) answer += "; ";
    const bool v4 = at->ai_family == AF_INET;
    const auto* v4_address = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
    const auto* v6_address = reinterpret_cast<const sockaddr_in6*>(at->ai_addr);
    answer += "address " +
              (v4 ? address_text(AF_INET, &v4_address->sin_addr) : address_text(AF_INET6, &v6_address->sin6_addr));
    answer += " port " + std::to_string(ntohs(v4 ? v4_address->sin_port : v6_address->sin6_port)) + " " +
              socket_type_text(at->ai_socktype) + " protocol " + std::to_string(at->ai_protocol);
  }
  if (result->ai_canonname != nullptr) answer += ", canonical name " + std::string(result->ai_canonname);
  freeaddrinfo(result);
  return answer;
}

// Tells of a background lookup's end; blocked in every thread, so that sigtimedwait takes it.
constexpr int kDoneSignal = SIGUSR1;

sigset_t done_signal() {
  sigset_t done;
  sigemptyset(&done);
  sigaddset(&done, kDoneSignal);
  return done;
}

// Posted on the thread that tells of a background lookup's end.
sem_t thread_told;

// The background lookup of `asks` (getaddrinfo_a), for TCP, with the way its end is told: none
// (GAI_WAIT), or GAI_NOWAIT with `notify` SIGEV_THREAD or SIGEV_SIGNAL. Every wait for it is bounded.
std::string background_answer(const std::string& asks, int notify) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  gaicb request{};
  request.ar_name = asks.c_str();
  request.ar_request = &hints;
  gaicb* list[] = {&request};
  sigevent event{};
  event.sigev_notify = notify;
  event.sigev_value.sival_int = 7;
  event.sigev_signo = kDoneSignal;
  event.sigev_notify_function = [](sigval value) {
    // The C library runs this on a thread of its own with no signal blocked, which may still be
    // ending when the next case's signal comes: blocked here first, it waits for sigtimedwait
    // instead of ending the process.
    const sigset_t done = done_signal();
    pthread_sigmask(SIG_BLOCK, &done, nullptr);
    if (value.sival_int == 7) sem_post(&thread_told);
  };
  const bool waits = notify == SIGEV_NONE;
  const int code = getaddrinfo_a(waits ? GAI_WAIT : GAI_NOWAIT, list, 1, waits ? nullptr : &event);
  std::string answer = "returns " + std::to_string(code);
  const timespec limit{10, 0};
  if (!waits) {
    // 0 while the request is still going, EAI_ALLDONE once it is done: a lookup may end on either
    // side of the call.
    const gaicb* const waited[] = {&request};
    const int suspended = gai_suspend(waited, 1, &limit);
    answer += suspended == 0 || suspended == EAI_ALLDONE ? ", suspend returns"
                                                         : ", suspend fails: " + std::to_string(suspended);
  }
  if (notify == SIGEV_THREAD) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += limit.tv_sec;
    answer += sem_timedwait(&thread_told, &deadline) == 0 ? ", thread told" : ", no thread told";
  } else if (notify == SIGEV_SIGNAL) {
    const sigset_t done = done_signal();
    siginfo_t info{};
    answer += sigtimedwait(&done, &info, &limit) == kDoneSignal && info.si_code == SI_ASYNCNL
                  ? ", signal with value " + std::to_string(info.si_value.sival_int)
                  : ", no signal";
  }
  return answer + ", request: " + gai_answer(gai_error(&request), request.ar_result);
}

std::string host_answer(const hostent* entry, int error) {
  if (entry == nullptr) return "no entry, h_errno " + std::to_string(error);
  if (entry->h_addr_list[0] == nullptr) return "name " + std::string(entry->h_name);
  return "address " + address_text(entry->h_addrtype, entry->h_addr_list[0]);
}

std::string reentrant_answer(int code, const hostent* entry, int error) {
  return "returns " + std::to_string(code) + ", " + host_answer(entry, error);
}

std::string query_answer(int length) {
  if (length >= 0) return "an answer of " + std::to_string(length) + " bytes";
  return "returns -1, h_errno " + std::to_string(h_errno);
}

std::string send_answer(int length) {
  if (length >= 0) return "an answer of " + std::to_string(length) + " bytes";
  return "returns -1, errno " + std::to_string(errno);
}

in_addr documentation_address(int last) {
  in_addr address{};
  address.s_addr = htonl((192u << 24) | (2u << 8) | static_cast<unsigned>(last));
  return address;
}

std::string reverse_name(int last) { return std::to_string(last) + ".2.0.192.in-addr.arpa"; }

std::string name_info(int last, int flags) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = documentation_address(last);
  char host[NI_MAXHOST] = {};
  const int code =
      getnameinfo(reinterpret_cast<sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0, flags);
  return code == 0 ? std::string("host ") + host : std::string("error: ") + gai_strerror(code);
}

}  // namespace

// The resolver's query functions as a program built against glibc before 2.34 calls them: its
// headers named them __res_*, and its link bound them to that version of the C library.
extern "C" {
int old_res_query(const char*, int, int, unsigned char*, int);
int old_res_search(const char*, int, int, unsigned char*, int);
int old_res_querydomain(const char*, const char*, int, int, unsigned char*, int);
int old_res_send(const unsigned char*, int, unsigned char*, int);
int old_res_nquery(res_state, const char*, int, int, unsigned char*, int);
int old_res_nsearch(res_state, const char*, int, int, unsigned char*, int);
int old_res_nquerydomain(res_state, const char*, const char*, int, int, unsigned char*, int);
int old_res_nsend(res_state, const unsigned char*, int, unsigned char*, int);
}
__asm__(".symver old_res_query,__res_query@GLIBC_2.2.5");
__asm__(".symver old_res_search,__res_search@GLIBC_2.2.5");
__asm__(".symver old_res_querydomain,__res_querydomain@GLIBC_2.2.5");
__asm__(".symver old_res_send,__res_send@GLIBC_2.2.5");
__asm__(".symver old_res_nquery,__res_nquery@GLIBC_2.2.5");
__asm__(".symver old_res_nsearch,__res_nsearch@GLIBC_2.2.5");
__asm__(".symver old_res_nquerydomain,__res_nquerydomain@GLIBC_2.2.5");
__asm__(".symver old_res_nsend,__res_nsend@GLIBC_2.2.5");

namespace {

struct Case {
  std::string entry;
  std::string asks;
  std::function<std::string(const std::string& asks)> run;
};

std::string json_text(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: name_lookup_probe <base>\n", stderr);
    return 2;
  }
  const std::string base = argv[1];
  const auto named = [&base](const char* label) { return std::string(label) + "." + base; };
  unsigned char buffer[4096];
  unsigned char query[512];
  char scratch[8192];
  hostent entry{};
  hostent* found = nullptr;
  int error = 0;
  struct __res_state state {};
  res_ninit(&state);
  // Before any thread starts, so that the signal telling of a background lookup's end waits for
  // sigtimedwait whichever thread it comes to.
  const sigset_t done = done_signal();
  pthread_sigmask(SIG_BLOCK, &done, nullptr);
  sem_init(&thread_told, 0, 0);

  const auto addresses = [](const char* node, const char* service, int flags, int family,
                            int socket_type = SOCK_STREAM) {
    addrinfo hints{};
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = socket_type;
    addrinfo* result = nullptr;
    const int code = getaddrinfo(node, service, &hints, &result);
    return gai_answer(code, result);
  };
  const auto by_name = [](const std::string& asks) {
    const hostent* answer = gethostbyname(asks.c_str());
    return host_answer(answer, h_errno);
  };
  const auto by_name2 = [](const std::string& asks) {
    const hostent* answer = gethostbyname2(asks.c_str(), AF_INET6);
    return host_answer(answer, h_errno);
  };
  const auto by_name_r = [&](const std::string& asks) {
    const int code = gethostbyname_r(asks.c_str(), &entry, scratch, sizeof scratch, &found, &error);
    return reentrant_answer(code, found, error);
  };
  const auto by_name2_r = [&](int family) {
    return [&, family](const std::string& asks) {
      const int code = gethostbyname2_r(asks.c_str(), family, &entry, scratch, sizeof scratch, &found, &error);
      return reentrant_answer(code, found, error);
    };
  };
  const auto in_background = [](int notify) {
    return [notify](const std::string& asks) { return background_answer(asks, notify); };
  };
  // The resolver's query functions, each under its current name and the one of glibc before 2.34.
  using Query = int (*)(const char*, int, int, unsigned char*, int);
  using QueryDomain = int (*)(const char*, const char*, int, int, unsigned char*, int);
  using Send = int (*)(const unsigned char*, int, unsigned char*, int);
  using StateQuery = int (*)(res_state, const char*, int, int, unsigned char*, int);
  using StateQueryDomain = int (*)(res_state, const char*, const char*, int, int, unsigned char*, int);
  using StateSend = int (*)(res_state, const unsigned char*, int, unsigned char*, int);
  const auto asking = [&](Query function) {
    return [&, function](const std::string& asks) {
      return query_answer(function(asks.c_str(), C_IN, T_A, buffer, sizeof buffer));
    };
  };
  const auto asking_in_domain = [&](QueryDomain function) {
    return [&, function](const std::string& asks) {
      const std::string label = asks.substr(0, asks.find('.'));
      return query_answer(function(label.c_str(), base.c_str(), C_IN, T_A, buffer, sizeof buffer));
    };
  };
  const auto sending = [&](Send function) {
    return [&, function](const std::string& asks) {
      const int length = res_mkquery(QUERY, asks.c_str(), C_IN, T_A, nullptr, 0, nullptr, query, sizeof query);
      return send_answer(function(query, length, buffer, sizeof buffer));
    };
  };
  const auto asking_with_state = [&](StateQuery function) {
    return [&, function](const std::string& asks) {
      return query_answer(function(&state, asks.c_str(), C_IN, T_A, buffer, sizeof buffer));
    };
  };
  const auto asking_in_domain_with_state = [&](StateQueryDomain function) {
    return [&, function](const std::string& asks) {
      const std::string label = asks.substr(0, asks.find('.'));
      return query_answer(function(&state, label.c_str(), base.c_str(), C_IN, T_A, buffer, sizeof buffer));
    };
  };
  const auto sending_with_state = [&](StateSend function) {
    return [&, function](const std::string& asks) {
      const int length = res_nmkquery(&state, QUERY, asks.c_str(), C_IN, T_A, nullptr, 0, nullptr, query, sizeof query);
      return send_answer(function(&state, query, length, buffer, sizeof buffer));
    };
  };

  const std::vector<Case> cases = {
      {"getaddrinfo", named("getaddrinfo"),
       [&](const std::string& asks) { return addresses(asks.c_str(), "443", 0, AF_UNSPEC); }},
      {"getaddrinfo without hints", named("getaddrinfo-without-hints"),
       [](const std::string& asks) {
         addrinfo* result = nullptr;
         const int code = getaddrinfo(asks.c_str(), nullptr, nullptr, &result);
         return gai_answer(code, result);
       }},
      {"getaddrinfo of an IPv4 address, with its canonical name", "127.0.0.1",
       [&](const std::string& asks) { return addresses(asks.c_str(), nullptr, AI_CANONNAME, AF_UNSPEC); }},
      {"getaddrinfo of an IPv6 address", "::1",
       [&](const std::string& asks) { return addresses(asks.c_str(), nullptr, 0, AF_INET6); }},
      {"getaddrinfo of no host, for listening", "",
       [&](const std::string&) { return addresses(nullptr, "8080", AI_PASSIVE, AF_INET); }},
      {"gethostbyname", named("gethostbyname"), by_name},
      {"gethostbyname of an address", "127.0.0.1", by_name},
      {"gethostbyname2", named("gethostbyname2"), by_name2},
      {"gethostbyname2 of an address", "::1", by_name2},
      {"gethostbyname_r", named("gethostbyname-r"), by_name_r},
      {"gethostbyname_r of an address", "127.0.0.1", by_name_r},
      {"gethostbyname2_r", named("gethostbyname2-r"), by_name2_r(AF_INET)},
      {"getaddrinfo_a, waiting", named("getaddrinfo-a"), in_background(SIGEV_NONE)},
      {"getaddrinfo_a, a thread told of the end", named("getaddrinfo-a-thread"), in_background(SIGEV_THREAD)},
      {"getaddrinfo_a, a signal telling of the end", named("getaddrinfo-a-signal"), in_background(SIGEV_SIGNAL)},
      {"getaddrinfo of a name that begins as a loopback name", "localhost." + base,
       [&](const std::string& asks) { return addresses(asks.c_str(), "443", 0, AF_UNSPEC); }},
      {"getaddrinfo of a name that ends as a loopback name", "probe.notlocalhost",
       [&](const std::string& asks) { return addresses(asks.c_str(), "443", 0, AF_UNSPEC); }},
      // The loopback's own names.
      {"getaddrinfo of localhost", "localhost",
       [&](const std::string& asks) { return addresses(asks.c_str(), "443", 0, AF_UNSPEC); }},
      {"getaddrinfo of a name under localhost, in capitals with a final dot, IPv4 datagrams with the canonical name",
       "Probe.LOCALHOST.",
       [&](const std::string& asks) { return addresses(asks.c_str(), "53", AI_CANONNAME, AF_INET, SOCK_DGRAM); }},
      {"getaddrinfo of localhost, IPv6 of every socket type", "localhost",
       [&](const std::string& asks) { return addresses(asks.c_str(), nullptr, 0, AF_INET6, 0); }},
      {"getaddrinfo of localhost, only an address written out taken", "localhost",
       [&](const std::string& asks) { return addresses(asks.c_str(), "443", AI_NUMERICHOST, AF_UNSPEC); }},
      {"gethostbyname of localhost", "localhost", by_name},
      {"gethostbyname2 of localhost, IPv6", "LocalHost", by_name2},
      {"gethostbyname_r of a name under localhost", "app.localhost.", by_name_r},
      {"gethostbyname2_r of localhost, IPv6", "localhost", by_name2_r(AF_INET6)},
      {"gethostbyaddr", reverse_name(1),
       [](const std::string&) {
         const in_addr address = documentation_address(1);
         const hostent* answer = gethostbyaddr(&address, sizeof address, AF_INET);
         return host_answer(answer, h_errno);
       }},
      {"gethostbyaddr_r", reverse_name(2),
       [&](const std::string&) {
         const in_addr address = documentation_address(2);
         const int code =
             gethostbyaddr_r(&address, sizeof address, AF_INET, &entry, scratch, sizeof scratch, &found, &error);
         return reentrant_answer(code, found, error);
       }},
      {"getnameinfo", reverse_name(3), [](const std::string&) { return name_info(3, 0); }},
      {"getnameinfo with a name required", reverse_name(4),
       [](const std::string&) { return name_info(4, NI_NAMEREQD); }},
      {"getnameinfo of the address alone", "", [](const std::string&) { return name_info(5, NI_NUMERICHOST); }},
      {"res_query", named("res-query"), asking(res_query)},
      {"res_search", named("res-search"), asking(res_search)},
      {"res_querydomain", named("res-querydomain"), asking_in_domain(res_querydomain)},
      {"res_send", named("res-send"), sending(res_send)},
      {"res_nquery", named("res-nquery"), asking_with_state(res_nquery)},
      {"res_nsearch", named("res-nsearch"), asking_with_state(res_nsearch)},
      {"res_nquerydomain", named("res-nquerydomain"), asking_in_domain_with_state(res_nquerydomain)},
      {"res_nsend", named("res-nsend"), sending_with_state(res_nsend)},
      {"__res_query", named("old-res-query"), asking(old_res_query)},
      {"__res_search", named("old-res-search"), asking(old_res_search)},
      {"__res_querydomain", named("old-res-querydomain"), asking_in_domain(old_res_querydomain)},
      {"__res_send", named("old-res-send"), sending(old_res_send)},
      {"__res_nquery", named("old-res-nquery"), asking_with_state(old_res_nquery)},
      {"__res_nsearch", named("old-res-nsearch"), asking_with_state(old_res_nsearch)},
      {"__res_nquerydomain", named("old-res-nquerydomain"), asking_in_domain_with_state(old_res_nquerydomain)},
      {"__res_nsend", named("old-res-nsend"), sending_with_state(old_res_nsend)},
  };

  std::string out = "[";
  for (const auto& c : cases) {
    if (out.size() > 1) out += ",\n";
    out += "{\"entry\": " + json_text(c.entry) + ", \"asks\": " + json_text(c.asks) +
           ", \"answer\": " + json_text(c.run(c.asks)) + "}";
  }
  out += "]\n";
  std::fputs(out.c_str(), stdout);
  res_nclose(&state);
  return 0;
}
