/*
 * Each signal gets its own main-loop source, whose heap record carries the signal number and a
 * pointer to the instance's handler.
 */
#include "bootstrap/session_end_signals.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace quillora {

namespace {

struct SignalSource {
  const SessionEndSignals::Handler* handler;
  int signal_number;
};

gboolean on_signal(gpointer data) {
  const auto* source = static_cast<SignalSource*>(data);
  (*source->handler)(source->signal_number);
  // Stays installed: a second signal while the vault is being locked must not kill the process.
  return G_SOURCE_CONTINUE;
}

void free_signal_source(gpointer data) { delete static_cast<SignalSource*>(data); }

}  // namespace

SessionEndSignals::SessionEndSignals(Handler handler) : handler_(std::move(handler)) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // High priority puts a waiting signal ahead of default-priority events; GLib frees the record
    // through free_signal_source once the source is destroyed.
    source_ids_.push_back(g_unix_signal_add_full(G_PRIORITY_HIGH, signal_number, on_signal,
                                                 new SignalSource{&handler_, signal_number}, free_signal_source));
  }
}

SessionEndSignals::~SessionEndSignals() {
  // Runs before handler_ is destroyed, so no source is left pointing at it.
  for (const auto id : source_ids_) g_source_remove(id);
}

}  // namespace quillora
