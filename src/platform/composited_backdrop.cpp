/*
 * Keeps one user style sheet on a content manager while the window's screen is composited; the
 * constructor's first check and each later signal both go through follow, which acts only on a
 * change.
 */
#include "platform/composited_backdrop.hpp"

namespace quillora {

CompositedBackdrop::CompositedBackdrop(GtkWidget* window, WebKitUserContentManager* content)
    : screen_(gtk_widget_get_screen(window)), content_(content) {
  const char* const shell_pages[] = {"quillora://*/*", nullptr};
  sheet_ = webkit_user_style_sheet_new(kCompositedBackdropStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_STYLE_LEVEL_USER, shell_pages, nullptr);
  // The signal reports only later changes, so the present state is applied here.
  follow(gdk_screen_is_composited(screen_) != FALSE);
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
}

CompositedBackdrop::~CompositedBackdrop() {
  // Handlers are matched by this pointer; one left connected would call into a destroyed object.
  g_signal_handlers_disconnect_by_data(screen_, this);
  webkit_user_style_sheet_unref(sheet_);
}

void CompositedBackdrop::on_composited_changed(GdkScreen* screen, gpointer self) {
  static_cast<CompositedBackdrop*>(self)->follow(gdk_screen_is_composited(screen) != FALSE);
}

void CompositedBackdrop::follow(bool composited) {
  if (composited == laid_) return;
  if (composited) {
    webkit_user_content_manager_add_style_sheet(content_, sheet_);
  } else {
    webkit_user_content_manager_remove_style_sheet(content_, sheet_);
  }
  laid_ = composited;
}

}  // namespace quillora
