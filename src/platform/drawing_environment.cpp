#include "platform/drawing_environment.hpp"

#include <dlfcn.h>
#include <glib.h>

#include <string_view>

namespace quillora {

namespace {

constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";

// WebKit still asks EGL for its client extensions in this process as it starts the web process,
// and the EGL dispatcher then loads every driver it knows of. This process never draws with GL (on
// X11, with the switches below, the windows take their frames in shared memory), yet a software
// driver brings a whole compiler (LLVM): about 20 MiB of this process's memory. The dispatcher
// reads its list of drivers once, at its first call, so that call is made here under an empty
// list, and the list is put back before any process is started: the web process, which does need
// its EGL display, finds its driver as usual. Only on X11, the one display this was seen through.
void keep_gl_driver_out_of_this_process() {
  if (g_getenv(kEglVendorFiles) != nullptr || g_getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr) return;
  const char* backend = g_getenv("GDK_BACKEND");
  if (g_getenv("WAYLAND_DISPLAY") != nullptr && (backend == nullptr || std::string_view(backend) != "x11")) return;
  using QueryString = const char* (*)(void* display, int name);
  auto query = reinterpret_cast<QueryString>(dlsym(RTLD_DEFAULT, "eglQueryString"));
  if (query == nullptr) return;
  constexpr int kEglExtensions = 0x3055;
  g_setenv(kEglVendorFiles, "", TRUE);
  query(nullptr, kEglExtensions);
  g_unsetenv(kEglVendorFiles);
}

}  // namespace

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
  keep_gl_driver_out_of_this_process();
}

void keep_web_engine_lean() {
  // The pages are one small application whose heaviest script is a filter over the list. The
  // engine's compilers cost the web process several MiB (their own code pages, their memory and the
  // machine code they keep), and memory that is writable and executable at once is the first thing
  // an exploit of the engine looks for.
  g_setenv("JSC_useJIT", "false", FALSE);
  // The web processes keep glibc's own mmap threshold, which rises to the largest block freed. A page
  // drawn on the processor fills buffers of several MiB on each repaint; with the threshold pinned
  // low, each came from fresh pages the kernel had to fault in, a third of the web process's
  // processor time, to save about 3 MiB with 10,000 credentials open.
}

}  // namespace quillora
