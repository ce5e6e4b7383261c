/*
 * Drives and inspects one X display over a single Xlib connection; Xdotool alone goes through a
 * separate program, started with the display's name. Requests that paint, map, raise or probe end
 * with XSync, so the server has handled them before the caller looks at the result. Both forms of
 * Grab read the root window's pixels, and FindByName walks the list that Stacking returns. Windows
 * may vanish between two calls, so the constructor silences X errors and the methods go by return
 * values instead.
 */
#include "TestClient.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "Process.h"

namespace rupomo::x11test {

// Masking each channel to 8 bits keeps it from spilling into the next: (1, 0) gives r = 7, g = 0,
// b = 11, so 0x07000B, and (8, 0) gives 56, 1, 88, so 0x380158.
std::uint32_t DesktopPattern(int x, int y) {
  auto r = static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF);
  auto g = static_cast<std::uint32_t>((y * 5 + (x >> 3)) & 0xFF);
  auto b = static_cast<std::uint32_t>(((x ^ y) * 11) & 0xFF);
  return (r << 16) | (g << 8) | b;
}

bool Screenshot::WritePpm(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", Width, Height);
  for (std::uint32_t p : Pixels) {
    unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                            static_cast<unsigned char>(p)};
    std::fwrite(rgb, 1, 3, f);
  }
  // fclose writes out what is still buffered, so a disk error at that point also returns false.
  return std::fclose(f) == 0;
}

namespace {
// The windows a test looks at come and go under it; asking about one that
// has gone is an answer, not a fault.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

TestClient::TestClient(const std::string& display) : name_(display) {
  // The handler holds for the whole process, not just this connection. Xlib's default one would
  // end the test program at the first BadWindow.
  XSetErrorHandler(IgnoreErrors);
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("test client cannot open " + display);
}

TestClient::~TestClient() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

void TestClient::PaintDesktop(const std::function<std::uint32_t(int, int)>& pattern) {
  int screen = DefaultScreen(display_);
  int width = DisplayWidth(display_, screen);
  int height = DisplayHeight(display_, screen);
  Pixmap pixmap = XCreatePixmap(display_, Root(), static_cast<unsigned>(width), static_cast<unsigned>(height),
                                static_cast<unsigned>(DefaultDepth(display_, screen)));
  // Without data the image only describes a layout: Xlib works out bytes_per_line from the width
  // and the 32-bit padding, and the buffer is sized from that.
  XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                               ZPixmap, 0, nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * height);
  image->data = data.data();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) XPutPixel(image, x, y, pattern(x, y));
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The vector owns the pixels. XDestroyImage frees whatever data points to, so the pointer has to
  // be cleared first.
  image->data = nullptr;
  XDestroyImage(image);
  XFreeGC(display_, gc);
  // As the root's background, the pattern is repainted by the server wherever a window uncovers
  // it. The server keeps the pixmap's contents for as long as the background needs them, so the id
  // can be freed below.
  XSetWindowBackgroundPixmap(display_, Root(), pixmap);
  // A new background does not change what is already on the screen; clearing the window draws it.
  XClearWindow(display_, Root());
  XFreePixmap(display_, pixmap);
  XSync(display_, False);
}

Screenshot TestClient::Grab() {
  int screen = DefaultScreen(display_);
  return Grab(0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen));
}

// The rectangle must lie wholly on the screen, or the server refuses it with BadMatch. XGetImage
// then returns null and the caller gets a Screenshot of size 0 with no pixels, so check Pixels
// before using At.
Screenshot TestClient::Grab(int left, int top, int width, int height) {
  Screenshot shot;
  XImage* image = XGetImage(display_, Root(), left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.Width = width;
  shot.Height = height;
  shot.Pixels.resize(static_cast<std::size_t>(width) * height);
  // Tests poll the screen many times a second: rows of 32-bit pixels in this
  // machine's byte order are read as they are, not a call a pixel.
  constexpr bool kHostLsbFirst = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  // Both conditions are needed for memcpy to give correct values. On a little-endian host an
  // MSBFirst image fails the second one and goes through XGetPixel, which sorts out the byte
  // order.
  const bool rowsAsTheyAre = image->bits_per_pixel == 32 && (image->byte_order == LSBFirst) == kHostLsbFirst;
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = shot.Pixels.data() + static_cast<std::size_t>(y) * width;
    if (rowsAsTheyAre) {
      std::memcpy(row, image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                  static_cast<std::size_t>(width) * sizeof(std::uint32_t));
      // The fourth byte carries no colour and may hold anything; clearing it lets pixels be
      // compared with 0x00RRGGBB values.
      for (int x = 0; x < width; ++x) row[x] &= 0xFFFFFFu;
    } else {
      for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(image);
  return shot;
}

::Window TestClient::MapOverrideRedirect(int x, int y, int width, int height, std::uint32_t rgb) {
  XSetWindowAttributes attributes{};
  // A window manager does not intercept such a window, so it appears exactly where asked, on top
  // of the others.
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;
  ::Window window = XCreateWindow(display_, Root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                                  &attributes);
  XMapRaised(display_, window);
  XSync(display_, False);
  return window;
}

void TestClient::Raise(::Window window) {
  XRaiseWindow(display_, window);
  XSync(display_, False);
}

// Accepts 0 and windows that have gone, answering false for both. IsViewable also requires every
// ancestor to be mapped.
bool TestClient::Viewable(::Window window) {
  XWindowAttributes attributes{};
  return window != 0 && XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

std::vector<::Window> TestClient::Stacking() {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::vector<::Window> order;
  if (XQueryTree(display_, Root(), &root, &parent, &children, &count) != 0) {
    order.assign(children, children + count);
    if (children != nullptr) XFree(children);
  }
  return order;
}

::Window TestClient::FindByName(const std::string& name) {
  // Looks from the bottom of the stack up, so of several windows with the same title the lowest is
  // returned. The length 1024 counts 32-bit units: titles are read up to 4096 bytes, and a longer
  // one cannot match.
  Atom netName = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  for (::Window window : Stacking()) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
      std::string title(reinterpret_cast<char*>(data), count);
      XFree(data);
      if (title == name) return window;
    }
  }
  return 0;
}

// The only way to ask is to try: a grab that succeeds shows that nobody else held the keyboard,
// and it is given back at once. XSync makes sure the release has reached the server, so the
// program under test can grab next. Other failures than AlreadyGrabbed count as false.
bool TestClient::KeyboardGrabbedByOther() {
  int result = XGrabKeyboard(display_, Root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (result == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
  XSync(display_, False);
  return result == AlreadyGrabbed;
}

bool TestClient::PointerGrabbedByOther() {
  int result = XGrabPointer(display_, Root(), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  if (result == GrabSuccess) XUngrabPointer(display_, CurrentTime);
  XSync(display_, False);
  return result == AlreadyGrabbed;
}

// Asks the window to close as a window manager would. With an empty event mask the event goes to
// the client that created the window, and that client decides what to do about it.
void TestClient::SendDeleteWindow(::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

// The selection's owner writes the text into a property of the requestor window and announces it
// with SelectionNotify. A property of None means there is no owner or it refused. An owner that
// never answers costs five seconds, and both cases return "".
std::string TestClient::Primary() {
  ::Window requestor = XCreateSimpleWindow(display_, Root(), 0, 0, 1, 1, 0, 0, 0);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom target = XInternAtom(display_, "RUPOMO_TEST_SELECTION", False);
  XConvertSelection(display_, XA_PRIMARY, utf8, target, requestor, CurrentTime);
  XFlush(display_);
  std::string text;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end) {
    XEvent event;
    if (XCheckTypedWindowEvent(display_, requestor, SelectionNotify, &event)) {
      if (event.xselection.property != None) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Reads up to 65536 units of 32 bits, that is 256 KiB; True deletes the property once it
        // has been read to its end.
        XGetWindowProperty(display_, requestor, target, 0, 65536, True, AnyPropertyType, &type, &format, &count,
                           &after, &data);
        if (data != nullptr) {
          text.assign(reinterpret_cast<char*>(data), count);
          XFree(data);
        }
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XDestroyWindow(display_, requestor);
  XSync(display_, False);
  return text;
}

// Cursor pixels are ARGB, so the shift leaves the alpha: 0xFF000000 gives 255, a visible black
// pixel. A hidden pointer is one whose pixels all have alpha 0. If the image cannot be had, the
// answer is true, so a failed query never passes for a hidden pointer.
bool TestClient::PointerVisible() {
  XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
  if (cursor == nullptr) return true;
  bool visible = false;
  for (int i = 0; i < cursor->width * cursor->height; ++i) visible = visible || (cursor->pixels[i] >> 24) != 0;
  XFree(cursor);
  return visible;
}

int TestClient::Xdotool(const std::vector<std::string>& args) {
  ProcessOptions options;
  options.Args = {"/usr/bin/xdotool"};
  options.Args.insert(options.Args.end(), args.begin(), args.end());
  options.SetEnv["DISPLAY"] = name_;
  return Run(options);
}

// The predicate runs before the clock is read, so even a limit of 0 gets one check. A slow
// predicate is not interrupted and can overrun the limit.
bool WaitUntil(const std::function<bool()>& predicate, int milliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace rupomo::x11test
