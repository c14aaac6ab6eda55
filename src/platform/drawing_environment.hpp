#pragma once

namespace quillora {

// Tells GTK and WebKit, through their environment switches, that this program draws its windows
// on the processor: GTK then opens the display without probing GL for its visuals, and WebKit
// passes frames to the windows in shared memory without probing GPU buffer sharing; on X11 this
// process then loads no GL driver at all, while the web processes still find theirs. A switch the
// user has set is left as it is. Call on the main thread before the toolkit starts and before any
// other thread is made: it writes the process's environment, which the web processes inherit.
void prefer_processor_drawing();

// Tells the script engine of the web processes (and of this process) to run the pages without a
// JIT, through the same kind of environment switch and under the same conditions as above.
void keep_web_engine_lean();

}  // namespace quillora
