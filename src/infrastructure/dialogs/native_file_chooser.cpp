#include "infrastructure/dialogs/native_file_chooser.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "infrastructure/main_thread/main_thread_call.hpp"

namespace quillora {

namespace native_file_chooser_detail {

struct PendingDialog {
  std::shared_ptr<std::optional<FileDialogChoice>> choice;
  MainThreadCompletion done;
  GtkNativeDialog* dialog = nullptr;
};

// Main thread only.
struct OpenDialogs {
  std::vector<std::unique_ptr<PendingDialog>> dialogs;

  std::unique_ptr<PendingDialog> take(PendingDialog* pending) {
    const auto it = std::find_if(dialogs.begin(), dialogs.end(), [&](const auto& p) { return p.get() == pending; });
    if (it == dialogs.end()) return nullptr;
    auto taken = std::move(*it);
    dialogs.erase(it);
    return taken;
  }
};

}  // namespace native_file_chooser_detail

namespace {

using native_file_chooser_detail::OpenDialogs;
using native_file_chooser_detail::PendingDialog;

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

// The response handler's data: the dialog's entry, found again among those still open.
struct ResponseTarget {
  std::weak_ptr<OpenDialogs> open;
  PendingDialog* pending;
};

void free_response_target(gpointer data, GClosure*) { delete static_cast<ResponseTarget*>(data); }

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  const auto* target = static_cast<ResponseTarget*>(data);
  const auto open = target->open.lock();
  std::unique_ptr<PendingDialog> pending = open ? open->take(target->pending) : nullptr;
  if (!pending) return;  // closed already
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
  // The handler's data goes with the dialog; nothing of it is used after this line.
  g_object_unref(dialog);
}

void show_dialog(const FileDialogOptions& options, bool save, std::unique_ptr<PendingDialog> pending,
                 const std::shared_ptr<OpenDialogs>& open) {
  // Here, on the main thread, in step with close_open_dialogs: a dialog refused now was closed
  // before it could be shown.
  if (options.still_wanted && !options.still_wanted()) {
    pending->done();  // no choice: as a cancel
    return;
  }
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
  pending->dialog = GTK_NATIVE_DIALOG(dialog);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new ResponseTarget{open, pending.get()},
                        free_response_target, GConnectFlags(0));
  open->dialogs.push_back(std::move(pending));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

NativeFileChooser::NativeFileChooser(AppHandle& app) : app_(app), open_(std::make_shared<OpenDialogs>()) {}

std::optional<FileDialogChoice> NativeFileChooser::choose_file_to_open(const FileDialogOptions& options) {
  return choose(options, false);
}

std::optional<FileDialogChoice> NativeFileChooser::choose_file_to_save(const FileDialogOptions& options) {
  return choose(options, true);
}

void NativeFileChooser::close_open_dialogs() {
  // Posted after whatever show is already on its way, so that one is closed too.
  app_.post_to_main([open = open_] {
    auto dialogs = std::move(open->dialogs);
    open->dialogs.clear();
    for (auto& pending : dialogs) {
      // Hidden, a native dialog says no more; its waiting call answers as a cancel.
      gtk_native_dialog_hide(pending->dialog);
      pending->done();
      g_object_unref(pending->dialog);
    }
  });
}

std::optional<FileDialogChoice> NativeFileChooser::choose(const FileDialogOptions& options, bool save) {
  auto choice = std::make_shared<std::optional<FileDialogChoice>>();
  // Never a nested main loop (gtk_native_dialog_run): the main thread goes on serving the windows
  // and the other jobs while the dialog is open.
  const bool answered = call_on_main_thread(app_, [options, save, choice, open = open_](MainThreadCompletion done) {
    show_dialog(options, save, std::make_unique<PendingDialog>(PendingDialog{choice, std::move(done)}), open);
  });
  if (!answered) return std::nullopt;
  return std::move(*choice);
}

}  // namespace quillora
