#pragma once
// The refusals that end the program before it has a page to say why (its web-process extension
// missing, a web process that could not be protected) go to the error stream, which a person who
// started the program from the desktop's menu never sees: from there, the program would seem to do
// nothing at all. So the same text is shown in a message dialog too.
// Thread safety: main thread only.

#include <string_view>

namespace quillora {

// Shows `text` in a modal error dialog titled like the program, with one button labelled
// `close_label` (in the text's language, which the toolkit's own label under the person's locale
// may not be; an underscore marks its mnemonic), and returns once the person has closed it, or once
// SIGTERM, SIGINT or SIGHUP has come (the end of the session, a kill), which close it the same way.
// Brings the toolkit up first where it is not yet; without a display, shows nothing.
void show_refusal_dialog(std::string_view text, std::string_view close_label);

}  // namespace quillora
