// Another program's window for the real-window tests and the program's figures: a plain window of
// one colour that takes the input focus when mapped, as a window a person clicks into would. It
// also reads the screen, so a test can see what shows at a point (what a compositor drew there).
// Xvfb runs no window manager: a window mapped later is above the ones mapped before.
//
//   x11_other_window <rrggbb> <x> <y> <width> <height>      (DISPLAY names the display)
//
// Prints "shown <window id>" once the window is mapped and focused, then answers each line of its
// input: "focus" takes the focus back and prints "focused"; "pixel <x> <y>" prints the screen's
// colour there as rrggbb; "grab <x> <y> <width> <height>" prints the screen's colours over that
// rectangle as one line of rrggbb values, row by row; "first-draw <window> <x> <y> <width>
// <height>" prints "watching" once it follows what is drawn into that window (another program's),
// then, at the first drawing that covers the rectangle (in the window's coordinates), the screen's
// colours over it as "grab" does, read as soon as the drawing is reported; "draws <window> <x> <y>
// <width> <height> <milliseconds>" prints "watching" likewise, then for each drawing into that window
// that touches the rectangle within that time (its first mapping included) the screen's colours over
// it, and "done"; "typed" prints what was typed into the window since the last "typed" (or since it
// was shown), as the characters the keys make, behind "typed " ("typed " alone when nothing was);
// "time" prints the X server's time now (milliseconds, as events carry it), the time a launcher
// would have taken from the click that started a program; "launch <id> <time>" begins a launch's
// startup notification as a launcher does (the message "new:" for startup id <id>, clicked at
// <time>, broadcast on the root window) and prints "launched"; "startup-messages" prints the
// startup-notification messages broadcast since the first "launch" (its own among them) and not yet
// printed, behind "startup", each after a tab; "ping <window>" sends that window the window
// manager's ping (_NET_WM_PING) and prints "answered" once its program has answered, which it does
// as it reads it, after every event the display had queued for it before; "focus-lost" prints
// "watching", then, once another window takes the focus from this one (not a key grab's passing
// hold on the keyboard), the X server's time as it heard of it. Ends with its input.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void take_focus(Display* display, Window window) {
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

// The server's time now: the time it gives a change of a property of the window.
unsigned long server_time(Display* display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  XSelectInput(display, window, attributes.your_event_mask | PropertyChangeMask);
  const Atom property = XInternAtom(display, "_QUILLORA_TEST_TIME", False);
  XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event{};
  XWindowEvent(display, window, PropertyChangeMask, &event);
  XSelectInput(display, window, attributes.your_event_mask);
  return event.xproperty.time;
}

// The colours on screen over a rectangle of the root window (with a compositor, what it drew
// there), printed as one line of rrggbb values; an empty line when the rectangle cannot be read.
void print_screen(Display* display, int x, int y, int width, int height) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image != nullptr) {
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) std::printf("%06lx", XGetPixel(image, column, row) & 0xFFFFFFUL);
    }
    XDestroyImage(image);
  }
  std::printf("\n");
}

// What was typed into the window and not yet printed: every loop that reads the window's events
// keeps the key presses here.
std::string typed;

// The startup-notification messages heard and not yet printed; each comes in pieces of twenty bytes,
// put together here by the window that sends them until its closing zero.
std::vector<std::string> startup_messages;
std::map<Window, std::string> startup_pieces;

void keep_event(XEvent& event) {
  if (event.type == KeyPress) {
    char text[8] = {};
    const int length = XLookupString(&event.xkey, text, sizeof text, nullptr, nullptr);
    typed.append(text, static_cast<std::size_t>(length > 0 ? length : 0));
    return;
  }
  if (event.type != ClientMessage) return;
  Display* display = event.xclient.display;
  const Atom first = XInternAtom(display, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom next = XInternAtom(display, "_NET_STARTUP_INFO", False);
  if (event.xclient.message_type != first && event.xclient.message_type != next) return;
  std::string& message = startup_pieces[event.xclient.window];
  if (event.xclient.message_type == first) message.clear();
  for (const char c : event.xclient.data.b) {
    if (c == '\0') {
      startup_messages.push_back(std::exchange(message, std::string()));
      startup_pieces.erase(event.xclient.window);
      return;
    }
    message.push_back(c);
  }
}

// Broadcasts `message` on the root window as startup notification does: from a window of its own,
// in pieces of twenty bytes, the last closed by a zero.
void broadcast_startup_message(Display* display, const std::string& message) {
  const Window root = DefaultRootWindow(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  const Window sender = XCreateWindow(display, root, -100, -100, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                                      CWOverrideRedirect, &attributes);
  const std::string whole = message + '\0';
  for (std::size_t at = 0; at < whole.size(); at += 20) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = sender;
    event.xclient.message_type = XInternAtom(display, at == 0 ? "_NET_STARTUP_INFO_BEGIN" : "_NET_STARTUP_INFO", False);
    event.xclient.format = 8;
    whole.copy(event.xclient.data.b, 20, at);
    XSendEvent(display, root, False, PropertyChangeMask, &event);
  }
  XDestroyWindow(display, sender);
  XSync(display, False);
}

// The startup-notification messages heard since the last call, once the root window's are listened to.
std::vector<std::string> startup_messages_since(Display* display) {
  XSync(display, False);
  for (XEvent event{}; XCheckTypedEvent(display, ClientMessage, &event) == True;) keep_event(event);
  // Root's own property changes come with them, and are of no use here.
  for (XEvent event{}; XCheckTypedWindowEvent(display, DefaultRootWindow(display), PropertyNotify, &event) == True;) {
  }
  return std::exchange(startup_messages, {});
}

// The X server's time once another window has taken the focus from `window`: the focus it had
// before the call is passed over, and so are a key grab's taking and giving back the keyboard.
unsigned long focus_lost(Display* display, Window window) {
  XSync(display, False);
  for (XEvent event{}; XCheckTypedWindowEvent(display, window, FocusOut, &event) == True;) {
  }
  std::printf("watching\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event{};
    XWindowEvent(display, window, FocusChangeMask, &event);
    if (event.type == FocusOut && (event.xfocus.mode == NotifyNormal || event.xfocus.mode == NotifyWhileGrabbed) &&
        event.xfocus.detail != NotifyInferior) {
      return server_time(display, window);
    }
  }
}

// Sends `target` the window manager's ping and waits for its program's answer, which comes to the
// root window.
void ping(Display* display, Window target) {
  const Window root = DefaultRootWindow(display);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  XWindowAttributes root_attributes{};
  XGetWindowAttributes(display, root, &root_attributes);
  XSelectInput(display, root, root_attributes.your_event_mask | SubstructureNotifyMask);
  // Told apart from the window manager's own pings by a time no ping of its carries.
  static long mark = 0x7000'0000;
  ++mark;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = mark;
  event.xclient.data.l[2] = static_cast<long>(target);
  XSendEvent(display, target, False, NoEventMask, &event);
  for (;;) {
    XEvent answer{};
    XNextEvent(display, &answer);
    keep_event(answer);
    const auto& client = answer.xclient;
    if (answer.type == ClientMessage && client.window == root && client.message_type == protocols &&
        static_cast<Atom>(client.data.l[0]) == ping && client.data.l[1] == mark &&
        static_cast<Window>(client.data.l[2]) == target) {
      break;
    }
  }
  XSelectInput(display, root, root_attributes.your_event_mask);
  XSync(display, False);
}

// The characters of the key presses the window received since the last call.
std::string typed_since(Display* display, Window window) {
  XSync(display, False);
  for (XEvent event{}; XCheckTypedWindowEvent(display, window, KeyPress, &event) == True;) keep_event(event);
  return std::exchange(typed, std::string());
}

// Prints "watching", then the screen over the rectangle at drawings into `window` (each read as soon
// as the server reports the drawing, serving no other program until it is read): with a time, at
// each drawing that touches the rectangle for that many milliseconds, then "done"; without one, at
// the first drawing that covers it only. Drawings made before the watch began are passed over. An
// empty line when the display cannot follow drawing.
void print_drawings(Display* display, Window window, int x, int y, int width, int height,
                    std::optional<int> milliseconds) {
  int damage_events = 0;
  int damage_errors = 0;
  if (XDamageQueryExtension(display, &damage_events, &damage_errors) == False) {
    std::printf("\n");
    return;
  }
  const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
  XSync(display, False);
  for (XEvent event{}; XPending(display) > 0;) {
    XNextEvent(display, &event);
    keep_event(event);
  }
  std::printf("watching\n");
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds.value_or(0));
  for (;;) {
    if (milliseconds && XPending(display) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      (void)poll(&connection, 1, static_cast<int>(left.count()));
      continue;
    }
    XEvent event{};
    XNextEvent(display, &event);
    keep_event(event);
    if (event.type != damage_events + XDamageNotify) continue;
    const XRectangle& area = reinterpret_cast<const XDamageNotifyEvent*>(&event)->area;
    const bool touches = area.x < x + width && area.y < y + height && area.x + area.width > x && area.y + area.height > y;
    const bool covers = area.x <= x && area.y <= y && area.x + area.width >= x + width && area.y + area.height >= y + height;
    if (milliseconds ? !touches : !covers) continue;
    XGrabServer(display);
    int screen_x = 0;
    int screen_y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screen_x, &screen_y, &child);
    print_screen(display, screen_x, screen_y, width, height);
    XUngrabServer(display);
    std::fflush(stdout);
    if (!milliseconds) break;
  }
  XDamageDestroy(display, damage);
  XSync(display, False);
  if (milliseconds) std::printf("done\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: x11_other_window <rrggbb> <x> <y> <width> <height>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_other_window: cannot open the display\n");
    return 1;
  }
  const unsigned long colour = std::strtoul(argv[1], nullptr, 16);
  const int screen = DefaultScreen(display);
  // The default visual of Xvfb's 24-bit screen takes the colour as its pixel value.
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), std::atoi(argv[2]), std::atoi(argv[3]),
                                            static_cast<unsigned>(std::atoi(argv[4])),
                                            static_cast<unsigned>(std::atoi(argv[5])), 0, BlackPixel(display, screen),
                                            colour);
  XStoreName(display, window, "Other program");
  // A window that takes keys, so a window manager gives it the focus when it is clicked into.
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  XSelectInput(display, window, StructureNotifyMask | KeyPressMask | FocusChangeMask);
  XMapWindow(display, window);
  for (XEvent event{}; event.type != MapNotify;) XNextEvent(display, &event);
  take_focus(display, window);
  std::printf("shown 0x%lx\n", window);
  std::fflush(stdout);

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "focus") {
      take_focus(display, window);
      std::printf("focused\n");
    } else if (command == "time") {
      std::printf("%lu\n", server_time(display, window));
    } else if (command == "pixel") {
      int x = 0;
      int y = 0;
      words >> x >> y;
      print_screen(display, x, y, 1, 1);
    } else if (command == "grab") {
      int x = 0;
      int y = 0;
      int width = 0;
      int height = 0;
      words >> x >> y >> width >> height;
      print_screen(display, x, y, width, height);
    } else if (command == "first-draw" || command == "draws") {
      std::string window;
      int x = 0;
      int y = 0;
      int width = 0;
      int height = 0;
      words >> window >> x >> y >> width >> height;
      std::optional<int> milliseconds;
      if (command == "draws") words >> milliseconds.emplace();
      print_drawings(display, std::strtoul(window.c_str(), nullptr, 0), x, y, width, height, milliseconds);
    } else if (command == "typed") {
      std::printf("typed %s\n", typed_since(display, window).c_str());
    } else if (command == "launch") {
      std::string id;
      std::string time;
      words >> id >> time;
      XWindowAttributes root{};
      XGetWindowAttributes(display, DefaultRootWindow(display), &root);
      XSelectInput(display, DefaultRootWindow(display), root.your_event_mask | PropertyChangeMask);
      broadcast_startup_message(display, "new: ID=" + id + " NAME=Quillora SCREEN=0 TIMESTAMP=" + time);
      std::printf("launched\n");
    } else if (command == "startup-messages") {
      std::printf("startup");
      for (const auto& message : startup_messages_since(display)) std::printf("\t%s", message.c_str());
      std::printf("\n");
    } else if (command == "focus-lost") {
      std::printf("%lu\n", focus_lost(display, window));
    } else if (command == "ping") {
      std::string target;
      words >> target;
      ping(display, std::strtoul(target.c_str(), nullptr, 0));
      std::printf("answered\n");
    } else {
      std::printf("unknown command\n");
    }
    std::fflush(stdout);
  }
  XCloseDisplay(display);
  return 0;
}
