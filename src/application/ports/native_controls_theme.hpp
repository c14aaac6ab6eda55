#pragma once
// The desktop's own controls inside the windows, which the page's stylesheet cannot reach: the
// popup lists of its selects, which the web engine draws with the toolkit. They follow the app
// preference `theme` as the page does: dark, light, or system (the desktop's own choice).
//
// Thread safety: `follow` may be called from any thread, also while the preferences lock is held;
// it never blocks (the toolkit is reached by posting to its thread), and calls take effect in the
// order they were made.

#include "domain/app_settings.hpp"

namespace quillora {

class NativeControlsTheme {
 public:
  virtual ~NativeControlsTheme() = default;

  // Draws the native controls in `theme` from now on. Cannot fail: where the toolkit offers no
  // such choice the controls stay as they are.
  virtual void follow(AppTheme theme) = 0;
};

}  // namespace quillora
