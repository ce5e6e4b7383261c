// The daemon's desktop picture. See DaemonScreenshot.h.
#include "DaemonScreenshot.h"

#include <X11/Xatom.h>

#include <algorithm>

#include "XPixels.h"

namespace rupomo::platform::x11 {
namespace {

// The one Pixmap the property names, or 0.
Pixmap ScreenshotPixmap(XConnection& connection, ::Window window) {
  Display* display = connection.Dpy();
  Atom property = XInternAtom(display, "_SCREENSAVER_SCREENSHOT", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XConnection::ErrorTrap trap(connection);
  // Two units are asked for though one is wanted: a second item then shows in items, and a longer
  // property leaves after above zero, so both are refused below. The trap covers a window that is
  // already gone.
  const int status = XGetWindowProperty(display, window, property, 0, 2, False, XA_PIXMAP, &type, &format, &items,
                                        &after, &data);
  Pixmap pixmap = 0;
  // A missing property also returns Success, but with type None, so the status alone proves
  // nothing.
  if (status == Success && !trap.Failed() && type == XA_PIXMAP && format == 32 && items == 1 && after == 0 &&
      data != nullptr)
    pixmap = static_cast<Pixmap>(reinterpret_cast<const unsigned long*>(data)[0]);  // format 32 is a long each
  if (data != nullptr) XFree(data);
  return pixmap;
}

}  // namespace

bool ReadDaemonScreenshot(XConnection& connection, ::Window window, PixelBuffer dst) {
  if (!connection.Usable() || dst.Bits == nullptr || dst.Width <= 0 || dst.Height <= 0) return false;
  const Pixmap pixmap = ScreenshotPixmap(connection, window);
  if (pixmap == 0) return false;

  // The trap in ScreenshotPixmap ended with that call; the Pixmap may vanish before or during the
  // requests here.
  XConnection::ErrorTrap trap(connection);
  ::Window root = 0;
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  if (XGetGeometry(connection.Dpy(), pixmap, &root, &x, &y, &width, &height, &border, &depth) == 0 || trap.Failed() ||
      static_cast<int>(depth) != connection.ScreenDepth() || width == 0 || height == 0)
    return false;
  // Copied out at once: the daemon may free its Pixmap at any time.
  std::vector<std::uint32_t> picture;
  if (!ReadDrawable(connection, pixmap, static_cast<int>(width), static_cast<int>(height), picture) || trap.Failed())
    return false;
  // dst is first written here, after the last check, so every false return leaves it untouched.
  ScalePicture(picture, static_cast<int>(width), static_cast<int>(height), dst);
  return true;
}

void ScalePicture(const std::vector<std::uint32_t>& picture, int width, int height, PixelBuffer dst) {
  // The source span [first, last) that a destination pixel covers; at least
  // one pixel.
  auto span = [](int index, int from, int to, int& first, int& last) {
    // The products are 64-bit so that large sizes do not overflow. Shrinking 5 to 2 gives the
    // spans [0, 2) and [2, 5), with no gap or overlap. Growing 2 to 4, index 1 gives first 0 and
    // last max(1, 1), so source pixel 0 is taken again.
    first = static_cast<int>(static_cast<std::int64_t>(index) * from / to);
    last = std::max(first + 1, static_cast<int>(static_cast<std::int64_t>(index + 1) * from / to));
  };
  for (int dy = 0; dy < dst.Height; ++dy) {
    int top = 0;
    int bottom = 0;
    span(dy, height, dst.Height, top, bottom);
    // Stride counts pixels here, not bytes, since Bits points to 32-bit values.
    std::uint32_t* out = dst.Bits + static_cast<std::ptrdiff_t>(dy) * dst.Stride;
    for (int dx = 0; dx < dst.Width; ++dx) {
      int left = 0;
      int right = 0;
      span(dx, width, dst.Width, left, right);
      std::uint64_t red = 0;
      std::uint64_t green = 0;
      std::uint64_t blue = 0;
      for (int sy = top; sy < bottom; ++sy)
        for (int sx = left; sx < right; ++sx) {
          // The source rows are packed without padding, so picture must hold at least width x
          // height values.
          const std::uint32_t p = picture[static_cast<std::size_t>(sy) * static_cast<std::size_t>(width) +
                                          static_cast<std::size_t>(sx)];
          red += (p >> 16) & 0xFF;
          green += (p >> 8) & 0xFF;
          blue += p & 0xFF;
        }
      // At least 1, as each span holds a pixel. Adding half of it rounds: a sum of 21 over 2
      // pixels gives (21 + 1) / 2 = 11.
      const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) * static_cast<std::uint64_t>(right - left);
      // Rounded to the nearest value.
      out[dx] = static_cast<std::uint32_t>(((red + count / 2) / count) << 16 | ((green + count / 2) / count) << 8 |
                                           ((blue + count / 2) / count));
    }
  }
}

}  // namespace rupomo::platform::x11
