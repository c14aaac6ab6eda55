// Bench helper: tells when the program's main window first shows its page on screen, as a person
// would see it, with no driver in the program. It reads a band across the middle of the display
// about every millisecond and prints, in milliseconds since the epoch, the first moment the band
// holds a colour that the screen shows before the page paints: neither one of the bare screen's own
// colours, nor black, nor the window's background colour (all an empty window can show).
//
//   first_paint_watch <window background as rrggbb> <timeout in ms>   (display from DISPLAY)
//
// Prints "watching" once it has read the bare screen, then the moment; exits 1 on timeout.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <set>

namespace {

constexpr int kBandWidth = 240;
constexpr int kBandHeight = 40;

double epoch_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <typename Visit>
bool read_band(Display* display, Window root, int x, int y, Visit visit) {
  XImage* image = XGetImage(display, root, x, y, kBandWidth, kBandHeight, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool found = false;
  for (int row = 0; row < kBandHeight && !found; ++row) {
    for (int column = 0; column < kBandWidth && !found; ++column) {
      found = visit(XGetPixel(image, column, row) & 0xFFFFFFUL);
    }
  }
  XDestroyImage(image);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: first_paint_watch <rrggbb> <timeout-ms>\n");
    return 2;
  }
  const unsigned long background = std::strtoul(argv[1], nullptr, 16);
  const double timeout_ms = std::strtod(argv[2], nullptr);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_paint_watch: no display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const int screen = DefaultScreen(display);
  const int x = DisplayWidth(display, screen) / 2 - kBandWidth / 2;
  const int y = DisplayHeight(display, screen) / 2 - kBandHeight / 2;

  std::set<unsigned long> empty{0x000000UL, background};
  read_band(display, root, x, y, [&](unsigned long pixel) {
    empty.insert(pixel);
    return false;
  });
  std::printf("watching\n");
  std::fflush(stdout);

  const double deadline = epoch_ms() + timeout_ms;
  const timespec pause{0, 1'000'000};
  while (epoch_ms() < deadline) {
    if (read_band(display, root, x, y, [&](unsigned long pixel) { return !empty.contains(pixel); })) {
      std::printf("%.1f\n", epoch_ms());
      XCloseDisplay(display);
      return 0;
    }
    nanosleep(&pause, nullptr);
  }
  XCloseDisplay(display);
  return 1;
}
