#pragma once
// The web context the windows share, made so that its web process hands memory back.
//
// WebKit sizes its memory-pressure limit from the machine (up to 3 GB), so on an ordinary desktop
// the web process never lets go of what opening a large vault once needed: the list's text, freed
// script objects, caches, allocator pages. A limit near what the pages really use makes it release
// that as soon as it passes the limit's lower mark. Nothing here ever ends a web process: a vault
// larger than the limit foresees only makes the process release sooner.
// Thread safety: main thread only.

#include <webkit2/webkit2.h>

namespace quillora {

// A new ephemeral web context (nothing of the pages reaches the disk) whose web processes release
// memory past the limits above. The caller owns the reference.
WebKitWebContext* new_ephemeral_web_context();

}  // namespace quillora
