// A model of the other way to draw the saver on X11: everything on the X
// server's side, as sprite hacks do. The desktop is a server pixmap; 27
// sprites of 48x48 and 40 of 16x16 move over it, 33 times a second. Each
// tick every sprite's last place gets the desktop copied back, and then the
// sprite is drawn at its new place by server copies: a mask with GXand and
// an image with GXor (what the saver's frames need, byte for byte), or with
// --clip one copy through a 1-bit clip mask (cheaper, and exact only for
// masks that are all or nothing). Nothing is read back; one wake-up a tick.
//
//   bench_server_sprites [--clip] [--interval MS]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BareTicks.h"
#include "BareXWindow.h"

namespace {

enum class Fill { Noise, Mask, Image };

// A pixmap of the screen's depth: noise, or a disc as a mask (black inside,
// white around) or as an image (colours inside, black around).
Pixmap MakePixmap(Display* display, Window window, int width, int height, Fill fill) {
  const int screen = DefaultScreen(display);
  const auto depth = static_cast<unsigned>(DefaultDepth(display, screen));
  const Pixmap pixmap =
      XCreatePixmap(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height), depth);
  std::vector<char> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), depth, ZPixmap, 0, bytes.data(),
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x - width / 2, dy = y - height / 2;
      const bool inside = dx * dx + dy * dy < (width / 2) * (width / 2);
      unsigned long pixel = 0;
      if (fill == Fill::Noise) pixel = (static_cast<std::uint32_t>(x) * 2654435761u + static_cast<std::uint32_t>(y) * 40503u) & 0xFFFFFFu;
      if (fill == Fill::Mask) pixel = inside ? 0 : 0xFFFFFFu;
      if (fill == Fill::Image) pixel = inside ? static_cast<unsigned long>((x * 77 + y * 131) & 0xFFFFFF) : 0;
      XPutPixel(image, x, y, pixel);
    }
  }
  const GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display, gc);
  image->data = nullptr;
  XDestroyImage(image);
  return pixmap;
}

// A 1-bit disc: the clip mask of the one-copy way.
Pixmap MakeClip(Display* display, Window window, int size) {
  const Pixmap clip = XCreatePixmap(display, window, static_cast<unsigned>(size), static_cast<unsigned>(size), 1);
  const GC gc = XCreateGC(display, clip, 0, nullptr);
  XSetForeground(display, gc, 0);
  XFillRectangle(display, clip, gc, 0, 0, static_cast<unsigned>(size), static_cast<unsigned>(size));
  XSetForeground(display, gc, 1);
  XFillArc(display, clip, gc, 0, 0, static_cast<unsigned>(size), static_cast<unsigned>(size), 0, 360 * 64);
  XFreeGC(display, gc);
  return clip;
}

struct Sprite {
  int x, y, dx, dy, kind;  // kind 0: 48x48, 1: 16x16
  int lastX, lastY;
};

}  // namespace

int main(int argc, char** argv) {
  long interval = 30;
  bool clipped = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--clip") == 0) clipped = true;
    if (std::strcmp(argv[i], "--interval") == 0 && i + 1 < argc) interval = std::atol(argv[++i]);
  }
  const bare::XScreenWindow opened = bare::OpenScreenWindow();
  if (opened.display == nullptr) return 1;
  bare::StopOnSignals();
  Display* display = opened.display;
  const Window window = opened.window;
  const auto width = static_cast<int>(opened.width);
  const auto height = static_cast<int>(opened.height);

  constexpr std::array<int, 2> kSizes{48, 16};
  const Pixmap desktop = MakePixmap(display, window, width, height, Fill::Noise);
  std::array<Pixmap, 2> masks{}, images{}, clips{};
  for (std::size_t k = 0; k < kSizes.size(); ++k) {
    masks[k] = MakePixmap(display, window, kSizes[k], kSizes[k], Fill::Mask);
    images[k] = MakePixmap(display, window, kSizes[k], kSizes[k], Fill::Image);
    clips[k] = MakeClip(display, window, kSizes[k]);
  }
  const GC copy = XCreateGC(display, window, 0, nullptr);
  const GC andCopy = XCreateGC(display, window, 0, nullptr);
  const GC orCopy = XCreateGC(display, window, 0, nullptr);
  const GC clipCopy = XCreateGC(display, window, 0, nullptr);
  XSetFunction(display, andCopy, GXand);
  XSetFunction(display, orCopy, GXor);
  XCopyArea(display, desktop, window, copy, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0);

  // About what the saver shows at 3840x2160: 27 characters walking right, 40
  // effects rising.
  std::vector<Sprite> sprites;
  std::srand(1);
  for (int i = 0; i < 67; ++i) {
    const int kind = i < 27 ? 0 : 1;
    sprites.push_back({std::rand() % width, std::rand() % height, kind == 0 ? 3 : 0, kind == 0 ? 0 : -1, kind,
                       -kSizes[0], -kSizes[0]});
  }
  XSync(display, False);

  timespec deadline = bare::Now();
  while (bare::stop == 0) {
    for (const Sprite& s : sprites) {
      const auto size = static_cast<unsigned>(kSizes[static_cast<std::size_t>(s.kind)]);
      XCopyArea(display, desktop, window, copy, s.lastX, s.lastY, size, size, s.lastX, s.lastY);
    }
    for (Sprite& s : sprites) {
      const auto k = static_cast<std::size_t>(s.kind);
      const auto size = static_cast<unsigned>(kSizes[k]);
      s.x += s.dx;
      s.y += s.dy;
      if (s.x > width) s.x = -kSizes[k];
      if (s.y < -kSizes[k]) s.y = height;
      if (clipped) {
        XSetClipMask(display, clipCopy, clips[k]);
        XSetClipOrigin(display, clipCopy, s.x, s.y);
        XCopyArea(display, images[k], window, clipCopy, 0, 0, size, size, s.x, s.y);
      } else {
        XCopyArea(display, masks[k], window, andCopy, 0, 0, size, size, s.x, s.y);
        XCopyArea(display, images[k], window, orCopy, 0, 0, size, size, s.x, s.y);
      }
      s.lastX = s.x;
      s.lastY = s.y;
    }
    XFlush(display);
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    bare::SleepUntilNextTick(deadline, interval);
  }
  XCloseDisplay(display);
  return 0;
}
