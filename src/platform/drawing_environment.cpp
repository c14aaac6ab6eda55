#include "platform/drawing_environment.hpp"

#include <glib.h>

namespace quillora {

void prefer_processor_drawing() {
  // Nothing here ever draws with GL: every view's hardware acceleration is "never" and the page is
  // plain 2-D. Yet by default GTK 3 on X11 loads the GL driver at display open to pick GL-capable
  // visuals, and WebKit, before it starts the first web process, opens a GL display to find out
  // whether frames could travel as GPU buffers. With a software driver each is a large part of
  // the start, on the main thread ahead of the main page. Switched off, GTK skips GL and WebKit
  // opens its display only once the web process is already starting, so the two overlap; frames
  // travel in shared memory. FALSE: a user's own choice wins.
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

}  // namespace quillora
