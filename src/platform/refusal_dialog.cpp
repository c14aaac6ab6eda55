#include "platform/refusal_dialog.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>

namespace quillora {

namespace {

gboolean on_session_end(gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_CONTINUE;
}

}  // namespace

void show_refusal_dialog(std::string_view text, std::string_view close_label) {
  // A refusal may come before the toolkit is up (a file of the program's own missing); without a
  // display there is only the error stream.
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string message(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(close_label).c_str(), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), g_get_application_name());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // The end of the session (a logout, a kill) closes the dialog as the person would, and the program
  // ends as it then does, leaving nothing behind: as the running program ends on them, not at once
  // by the signal, nor waiting for ever.
  guint sources[3] = {};
  int at = 0;
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    sources[at++] = g_unix_signal_add(signal_number, on_session_end, dialog);
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  for (const guint source : sources) g_source_remove(source);
  gtk_widget_destroy(dialog);
}

}  // namespace quillora
