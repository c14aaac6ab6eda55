#pragma once
// The end of the desktop session as the program hears it: SIGTERM, SIGINT and SIGHUP, delivered
// as events of the main loop (a GLib signal source), never handled inside a signal handler.
//
// While an instance lives, these signals no longer end the process by themselves: each one calls
// the handler on the main thread, which takes the program's own way out, so an open vault is
// locked and backed up first. A signal that arrives before the main loop runs waits for it.
// Thread safety: construct and destroy on the main thread; the handler runs there.

#include <functional>
#include <vector>

namespace quillora {

class SessionEndSignals {
 public:
  using Handler = std::function<void(int signal_number)>;

  explicit SessionEndSignals(Handler handler);
  ~SessionEndSignals();
  SessionEndSignals(const SessionEndSignals&) = delete;
  SessionEndSignals& operator=(const SessionEndSignals&) = delete;

 private:
  Handler handler_;
  std::vector<unsigned> source_ids_;
};

}  // namespace quillora
