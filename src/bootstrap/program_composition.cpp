#include "bootstrap/program_composition.hpp"

#include <atomic>

#include "bootstrap/app_state.hpp"
#include "bootstrap/detachable_app_handle.hpp"
#include "infrastructure/clipboard/clipboard_service.hpp"

namespace quillora {

namespace {

// Handles that adapters hold are never freed: a detached clipboard-clearing thread, or a watcher
// nobody stopped, may still ask one after start-up has returned. Each keeps the one made before
// it, so all stay reachable from here.
struct LastingHandle {
  DetachableAppHandle handle;
  LastingHandle* previous;
};
std::atomic<LastingHandle*> composed_handles{nullptr};

DetachableAppHandle& lasting_handle(AppHandle& app) {
  auto* entry = new LastingHandle{DetachableAppHandle(app), composed_handles.load()};
  while (!composed_handles.compare_exchange_weak(entry->previous, entry)) {
  }
  return entry->handle;
}

}  // namespace

Result<ComposedApp> compose_program(const std::filesystem::path& data_dir, AppHandle& app) {
  DetachableAppHandle& handle = lasting_handle(app);
  DesktopServices desktop = linux_desktop_services(handle, data_dir);
  const std::shared_ptr<ClipboardAccess> clipboard = desktop.clipboard;
  auto state = new_app_state(data_dir, handle, std::move(desktop));
  if (!state) {
    handle.detach();
    return std::unexpected(std::move(state.error()));
  }
  return ComposedApp{
      .state = std::make_shared<const AppState>(std::move(*state)),
      .after_main_loop =
          [&handle, clipboard] {
            // The clipboard's bookkeeping is shared by every service on it, so a service made here
            // clears what the composed one copied.
            ClipboardService(clipboard).clear_owned_secret_at_exit();
            handle.detach();
          },
  };
}

}  // namespace quillora
