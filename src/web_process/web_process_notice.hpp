#pragma once
// What the program's web-process extension tells the shell, shared by both sides. Plain constants:
// the extension's side cannot include the shell's WebKit headers, nor the shell the extension's.

namespace quillora {

// Sent by the extension to each new page's view once its web process is no longer dumpable. A view
// whose process never sent it shows no page of the program.
inline constexpr const char* kWebProcessProtectedMessage = "quillora.web-process-protected";

// The extension's file in its folder, which holds nothing else: WebKit loads every module there.
inline constexpr const char* kWebProcessExtensionFile = "quillora-web-process.so";

}  // namespace quillora
