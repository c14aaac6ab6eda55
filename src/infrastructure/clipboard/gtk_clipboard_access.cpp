#include "infrastructure/clipboard/gtk_clipboard_access.hpp"

#include <gtk/gtk.h>

#include <memory>

#include "infrastructure/main_thread/main_thread_call.hpp"

namespace quillora {
namespace {

constexpr guint kTextInfo = 1;
constexpr guint kPasswordHintInfo = 2;
constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";
constexpr char kPasswordHintValue[] = "secret";

// What the program has put on the clipboard, handed to GTK; main thread only.
struct OwnedContent {
  SecretString text;
};

// The content the program owns now, or null once another program took the clipboard or it was
// cleared; main thread only.
OwnedContent* owned_content = nullptr;

void provide_content(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  const auto* content = static_cast<const OwnedContent*>(data);
  if (info == kPasswordHintInfo) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(kPasswordHintValue), sizeof kPasswordHintValue - 1);
    return;
  }
  gtk_selection_data_set_text(selection, content->text.data(), static_cast<gint>(content->text.size()));
}

// GTK calls this when the content is replaced, cleared or taken by another program.
void release_content(GtkClipboard*, gpointer data) {
  auto* content = static_cast<OwnedContent*>(data);
  if (owned_content == content) owned_content = nullptr;
  delete content;  // wipes the text
}

GtkClipboard* desktop_clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display == nullptr ? nullptr : gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// Puts `text` on the clipboard as ours. Deliberately no gtk_clipboard_set_can_store: a secret is
// never handed to a clipboard manager for keeping after the program ends.
bool set_content(GtkClipboard* clipboard, std::string_view text) {
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, kTextInfo);
  gtk_target_list_add(list, gdk_atom_intern_static_string(kPasswordHintTarget), 0, kPasswordHintInfo);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);

  auto content = std::make_unique<OwnedContent>();
  content->text.assign(text);
  OwnedContent* handed = content.get();
  const gboolean set = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), provide_content,
                                                   release_content, handed);
  gtk_target_table_free(targets, count);
  if (!set) return false;  // GTK ignored the callbacks, so the content is still ours to free
  content.release();
  owned_content = handed;
  return true;
}

void flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

bool clear_owned_now() {
  GtkClipboard* clipboard = desktop_clipboard();
  if (clipboard == nullptr || owned_content == nullptr) return false;
  gtk_clipboard_clear(clipboard);  // gives the selection up; release_content wipes our copy
  flush_display();
  return true;
}

// Runs `step` on the main thread and waits for its answer; false when the application stopped.
template <class Step>
bool on_main_thread(AppHandle& app, const std::atomic<bool>& closed, Step step) {
  if (closed.load()) return false;
  auto answer = std::make_shared<bool>(false);
  const bool completed = call_on_main_thread(app, [answer, step = std::move(step)](MainThreadCompletion done) mutable {
    *answer = step();
    done();
  });
  return completed && *answer;
}

struct PendingRead {
  std::shared_ptr<std::optional<SecretString>> result;
  MainThreadCompletion done;
};

void receive_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<PendingRead> pending(static_cast<PendingRead*>(data));
  if (text != nullptr) pending->result->emplace(text);
  pending->done();
}

}  // namespace

bool GtkClipboardAccess::write(std::string_view text) {
  return on_main_thread(app_, closed_, [copy = SecretString(text)] {
    GtkClipboard* clipboard = desktop_clipboard();
    if (clipboard == nullptr || !set_content(clipboard, copy.view())) return false;
    flush_display();
    return true;
  });
}

std::optional<SecretString> GtkClipboardAccess::read_text() {
  if (closed_.load()) return std::nullopt;
  auto result = std::make_shared<std::optional<SecretString>>();
  const bool completed = call_on_main_thread(app_, [result](MainThreadCompletion done) {
    GtkClipboard* clipboard = desktop_clipboard();
    if (clipboard == nullptr) return;  // dropping `done` answers nothing
    // Asynchronous: the main loop keeps running while the owner of the clipboard answers.
    gtk_clipboard_request_text(clipboard, receive_text, new PendingRead{result, std::move(done)});
  });
  if (!completed) return std::nullopt;
  return std::move(*result);
}

bool GtkClipboardAccess::clear_if_owned() { return on_main_thread(app_, closed_, [] { return clear_owned_now(); }); }

bool GtkClipboardAccess::clear() {
  return on_main_thread(app_, closed_, [] {
    if (clear_owned_now()) return true;
    // Another program holds the text: take the clipboard with nothing on it, then give it up.
    GtkClipboard* clipboard = desktop_clipboard();
    if (clipboard == nullptr || !set_content(clipboard, {})) return false;
    return clear_owned_now();
  });
}

bool GtkClipboardAccess::clear_if_owned_on_main_thread() { return !closed_.load() && clear_owned_now(); }

}  // namespace quillora
