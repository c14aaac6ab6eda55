#include "platform/drawing_environment.hpp"

#include <glib.h>

namespace quillora {

void prefer_processor_drawing() {
  // Nothing here ever draws with GL: every view's hardware acceleration is "never" and the page is
  // plain 2-D. Yet by default GTK 3 on X11 loads the GL driver at display open to pick GL-capable
  // visuals, and WebKit loads it again to find out whether frames could travel as GPU buffers,
  // both on the main thread before the main page can start to load. With a software driver that is
  // the largest part of the toolkit's start. FALSE: a user's own choice wins.
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace quillora
