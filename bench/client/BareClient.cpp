// The floor that the saver's cost is held against: a bare X client that
// covers the screen with a window and, 33 times a second, puts one small
// image into it and sleeps until the next deadline. No toolkit, no main
// loop, no round trip: one wake-up per tick.
//
//   bench_bare_client [--interval MS] [--size PIXELS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "BareTicks.h"
#include "BareXWindow.h"

int main(int argc, char** argv) {
  long interval = 30;
  int size = 16;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--interval") == 0) interval = std::atol(argv[i + 1]);
    if (std::strcmp(argv[i], "--size") == 0) size = std::atoi(argv[i + 1]);
  }
  const bare::XScreenWindow opened = bare::OpenScreenWindow();
  if (opened.display == nullptr) return 1;
  bare::StopOnSignals();
  Display* display = opened.display;
  const int screen = DefaultScreen(display);
  const Window window = opened.window;
  const unsigned width = opened.width;
  const unsigned height = opened.height;
  const GC gc = XCreateGC(display, window, 0, nullptr);

  std::vector<char> bytes(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                               ZPixmap, 0, bytes.data(), static_cast<unsigned>(size), static_cast<unsigned>(size), 32, 0);
  XSync(display, False);

  timespec deadline = bare::Now();
  for (unsigned tick = 0; bare::stop == 0; ++tick) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(tick + i);
    const int x = static_cast<int>((tick * 7u) % (width - static_cast<unsigned>(size)));
    const int y = static_cast<int>((tick * 3u) % (height - static_cast<unsigned>(size)));
    XPutImage(display, window, gc, image, 0, 0, x, y, static_cast<unsigned>(size), static_cast<unsigned>(size));
    XFlush(display);
    // Events are read only when they are there; nothing is waited for.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    bare::SleepUntilNextTick(deadline, interval);
  }
  image->data = nullptr;
  XDestroyImage(image);
  XCloseDisplay(display);
  return 0;
}
