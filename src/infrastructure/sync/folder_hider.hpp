#pragma once
// Hiding the OneDrive app folder from the user's file browser.
//
// On Linux the folder `.quillora` is already hidden by its leading dot, so the Linux form succeeds
// without acting; the seam stays so preparing the folder keeps one step per platform.
//
// Thread safety: may be called from any thread at once.

#include <filesystem>

namespace quillora {

class FolderHider {
 public:
  virtual ~FolderHider() = default;
  // Marks `folder` hidden. False when that fails.
  virtual bool hide(const std::filesystem::path& folder) = 0;
};

class DotNameFolderHider final : public FolderHider {
 public:
  bool hide(const std::filesystem::path&) override { return true; }
};

}  // namespace quillora
