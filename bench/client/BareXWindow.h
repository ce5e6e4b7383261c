// What the bench's X clients share: the display, opened, and a window over
// the whole screen that no window manager touches.
#pragma once

#include <X11/Xlib.h>

#include <cstdio>

namespace bare {

struct XScreenWindow {
  Display* display = nullptr;  // null when the display cannot be opened (said on stderr)
  Window window = 0;
  unsigned width = 0;
  unsigned height = 0;
};

inline XScreenWindow OpenScreenWindow() {
  XScreenWindow opened;
  opened.display = XOpenDisplay(nullptr);
  if (opened.display == nullptr) {
    std::fprintf(stderr, "cannot open the display\n");
    return opened;
  }
  Display* display = opened.display;
  const int screen = DefaultScreen(display);
  opened.width = static_cast<unsigned>(DisplayWidth(display, screen));
  opened.height = static_cast<unsigned>(DisplayHeight(display, screen));
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, screen);
  opened.window = XCreateWindow(display, RootWindow(display, screen), 0, 0, opened.width, opened.height, 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                &attributes);
  XMapRaised(display, opened.window);
  return opened;
}

}  // namespace bare
