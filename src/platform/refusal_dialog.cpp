#include "platform/refusal_dialog.hpp"

#include <gtk/gtk.h>

#include <string>

namespace quillora {

void show_refusal_dialog(std::string_view text) {
  // A refusal may come before the toolkit is up (a file of the program's own missing); without a
  // display there is only the error stream.
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string message(text);
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), g_get_application_name());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace quillora
