#pragma once
// How a window of the desktop shell looks and behaves when it is built. Plain data, no toolkit
// types, so start-up code and tests can describe windows without a display.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quillora {

struct RgbaColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
};

struct WindowAttributes {
  std::string label;  // unique among the open windows: "main", "spotlight"
  std::string page;   // path of the embedded page with its query: "index.html?window=spotlight"
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;  // the window's visual keeps an alpha channel
  bool always_on_top = false;
  bool skip_taskbar = false;  // also keeps it off pagers
  bool visible = true;        // shown as soon as it is built
  bool centered = false;
  RgbaColor background{255, 255, 255, 255};  // painted behind the page
  // A window built hidden waits for its page to show it. If the page has not done so after this
  // long, or its load fails, the shell shows the window itself, so a broken page never leaves the
  // program running without a window. Empty: the window stays hidden until asked.
  std::optional<std::chrono::milliseconds> reveal_fallback;
};

}  // namespace quillora
