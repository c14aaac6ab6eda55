#pragma once
// The running program's side of data_folder_claim.hpp: answers, on the main loop, the later starts
// on its data folder that ask it to present its main window.
//
// Each connection is read without blocking, as soon as it is taken (a start sends its request as it
// connects), and answered once: "presented" when the handler took the request, "closing" when it
// did not (the program's way out has begun). A peer of another user, a request that is not one (or
// longer than a request may be), and a connection that says nothing for two seconds are closed
// unanswered; a startup id that is not valid is dropped from its request. At most eight
// connections wait for their request at once; a ninth closes the one that has waited longest, so
// connections that say nothing never keep a start from being heard.
//
// Whatever becomes of the socket's name, the listener keeps the claim listening there
// (DataFolderClaim::keep_listening_at_its_name). When no descriptor is left to take a connection
// with, it stops taking them for a moment (they wait in the socket's queue) instead of being woken
// for them again at once.
//
// Thread safety: made, used and destroyed on the thread that runs the main loop it attaches to (the
// thread-default main context when made).

#include <glib.h>

#include <functional>
#include <list>
#include <optional>
#include <string>

#include "platform/data_folder_claim.hpp"

namespace quillora {

class PresentRequestListener {
 public:
  // Presents the main window for a later start whose launcher gave `startup_id`, or answers false
  // when the program no longer does (it is closing).
  using Handler = std::function<bool(const std::optional<std::string>& startup_id)>;

  // Listens on `claim`'s socket, and keeps it listening. `claim` must outlive the listener.
  PresentRequestListener(DataFolderClaim& claim, Handler handler);
  // Closes the connections still open, unanswered.
  ~PresentRequestListener();
  PresentRequestListener(const PresentRequestListener&) = delete;
  PresentRequestListener& operator=(const PresentRequestListener&) = delete;

 private:
  struct Connection {
    PresentRequestListener* owner;
    int fd;
    std::string received;
    GSource* readable = nullptr;
    GSource* timeout = nullptr;
  };

  static gboolean on_connection_waiting(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_name_changed(gpointer self);
  static gboolean on_pause_over(gpointer self);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer connection);
  static gboolean on_silent(gpointer connection);
  // Watches the claim's socket for connections, or, while it has none, tries again in a moment.
  void listen();
  void pause_listening();
  void accept_waiting();
  // Reads what has come; answers and closes once the request is whole.
  void read_from(Connection& connection);
  void close_connection(Connection& connection);

  DataFolderClaim& claim_;
  Handler handler_;
  GMainContext* context_;
  GSource* listening_ = nullptr;
  GSource* name_watch_ = nullptr;
  GSource* pause_ = nullptr;
  std::list<Connection> connections_;
};

}  // namespace quillora
