#include "infrastructure/dialogs/native_file_chooser.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "infrastructure/main_thread/main_thread_call.hpp"

namespace quillora {
namespace {

using ChoiceSlot = std::shared_ptr<std::optional<FileDialogChoice>>;

struct PendingDialog {
  ChoiceSlot choice;
  MainThreadCompletion done;
};

// GTK 3's patterns are case-sensitive: "qz" becomes "*.[qQ][zZ]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  if (response == GTK_RESPONSE_ACCEPT) {
    FileDialogChoice choice;
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (gchar* path = g_file_get_path(file)) {  // null for a location that is no local file
        choice.local_path = std::filesystem::path(path);
        g_free(path);
      }
      g_object_unref(file);
    }
    *pending->choice = std::move(choice);
  }
  pending->done();
  g_object_unref(dialog);
}

void show_dialog(const FileDialogOptions& options, bool save, PendingDialog* pending) {
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, options.filter_name.c_str());
  gtk_file_filter_add_pattern(filter, any_case_pattern(options.filter_extension).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
  if (!options.folder.empty()) gtk_file_chooser_set_current_folder(chooser, options.folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
  }
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

std::optional<FileDialogChoice> NativeFileChooser::choose_file_to_open(const FileDialogOptions& options) {
  return choose(options, false);
}

std::optional<FileDialogChoice> NativeFileChooser::choose_file_to_save(const FileDialogOptions& options) {
  return choose(options, true);
}

std::optional<FileDialogChoice> NativeFileChooser::choose(const FileDialogOptions& options, bool save) {
  auto choice = std::make_shared<std::optional<FileDialogChoice>>();
  // Never a nested main loop (gtk_native_dialog_run): the main thread goes on serving the windows
  // and the other jobs while the dialog is open.
  const bool answered = call_on_main_thread(app_, [options, save, choice](MainThreadCompletion done) {
    show_dialog(options, save, new PendingDialog{choice, std::move(done)});
  });
  if (!answered) return std::nullopt;
  return std::move(*choice);
}

}  // namespace quillora
