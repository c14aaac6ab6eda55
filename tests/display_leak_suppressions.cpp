// Read by LeakSanitizer in the sanitizer build of every test program that opens a display. What GTK
// brings with it keeps a few blocks until the process ends by design: the session bus's library and
// GLib once the display is open, fontconfig its caches, and GTK's file chooser a few strings of its
// location entry's completion. GLib is built without frame pointers, so such a block's stack ends at
// g_malloc itself; only plain g_malloc is passed over (objects come from g_malloc0 or the slices),
// and every allocation of our own from new or malloc is still checked.
#include "display_leak_suppressions.hpp"

extern "C" const char* __lsan_default_suppressions() { return QUILLORA_DISPLAY_LEAK_SUPPRESSIONS; }
