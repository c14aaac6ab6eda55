#pragma once
// What the program's web-process extension tells the shell, shared by both sides. Plain constants:
// the extension's side cannot include the shell's WebKit headers, nor the shell the extension's.

namespace quillora {

// Sent by the extension to each new page's view once its web process is no longer dumpable and its
// name lookups are refused. A view whose process never sent it shows no page of the program.
inline constexpr const char* kWebProcessProtectedMessage = "quillora.web-process-protected";

// Sent instead when the process could not be protected so, with the reason as its parameter (a
// string): one of the two below. The shell says it in its refusal.
inline constexpr const char* kWebProcessUnprotectedMessage = "quillora.web-process-unprotected";
// The process could not be made undumpable: other programs of the user may read its memory.
inline constexpr const char* kWebProcessStaysDumpable = "dumpable";
// The name-lookup refusal is not in front of the C library's entries in the process: the loader
// did not preload it there.
inline constexpr const char* kWebProcessLooksUpNames = "looks-up-names";

// The extension's file in its folder, which holds nothing else: WebKit loads every module there.
inline constexpr const char* kWebProcessExtensionFile = "quillora-web-process.so";

}  // namespace quillora
