#pragma once
// The composition root: the one place where the concrete adapters are chosen and wired to the
// vault service's ports.
//
// new_app_state builds, in this order: the quick-unlock service (state file `windows-hello.json` in
// the data folder); the app preferences, loaded at once from `app-settings.json` (the defaults and
// one warning line on any failure); StoragePaths over the data folder, whose failure ends the
// composition; the vault file store, the backup writer, the secret clipboard, the transfer file
// dialogs and the external-change watcher; the VaultService with its nine ports in their fixed
// order; and the password generator. It opens no vault and starts no watcher.
//
// The adapters that reach the person at the desktop (consent prompts, the keyring, the clipboard,
// the file dialogs, the native controls' theme) are built on DesktopServices handed in by the
// caller: start-up passes the real ones (linux_desktop_services), the command driver and tests pass
// recording doubles. Everything else is the real Linux adapter.
//
// Thread safety: call once, on the main thread, before any command runs.

#include <filesystem>
#include <iostream>
#include <memory>

#include "application/ports/native_controls_theme.hpp"
#include "domain/app_error.hpp"
#include "infrastructure/clipboard/clipboard_access.hpp"
#include "infrastructure/dialogs/file_chooser.hpp"
#include "infrastructure/windows_hello/consent_verifier.hpp"
#include "infrastructure/windows_hello/unlock_material_protector.hpp"
#include "interface/desktop/app_state.hpp"
#include "platform/app_handle.hpp"

namespace quillora {

struct DesktopServices {
  std::shared_ptr<ConsentVerifier> consent;                       // quick unlock's consent prompts
  std::shared_ptr<UnlockMaterialProtector> unlock_material_protector;  // the keyring's seal
  std::shared_ptr<ClipboardAccess> clipboard;
  std::shared_ptr<FileChooser> file_chooser;
  // The popup lists of the page's selects; none: they keep the toolkit's theme.
  std::shared_ptr<NativeControlsTheme> native_theme = nullptr;
};

// The desktop's own: consent through polkit, the seal's key in the Secret Service keyring (its
// bookkeeping in `data_dir`), the GTK clipboard, the native file dialogs and GTK's theme variant
// of `app`, which must outlive them. Construction does no I/O.
DesktopServices linux_desktop_services(AppHandle& app, const std::filesystem::path& data_dir);

// The file names the composition joins onto the data folder.
inline constexpr const char* kWindowsHelloStateFileName = "windows-hello.json";

// Composes the application state over `data_dir` (created when missing). `app` receives the
// watcher's events and must outlive the state; `errors` receives the preferences' warning line.
// StorageFailure when the data folder cannot be created.
Result<AppState> new_app_state(const std::filesystem::path& data_dir, AppHandle& app, DesktopServices desktop,
                               std::ostream& errors = std::cerr);

}  // namespace quillora
