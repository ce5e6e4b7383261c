// The saver's Xlib window. See XlibWindow.h.
#include "XlibWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdexcept>
#include <string>

#include "DisplayUnavailable.h"
#include "EventLoop.h"
#include "WindowInput.h"
#include "platform/ScreenRects.h"

namespace rupomo::platform::x11 {

using linuxdesktop::DisplayUnavailable;
namespace {

constexpr long kOwnWindowEvents = ExposureMask | KeyPressMask | ButtonPressMask | PointerMotionMask |
                                  StructureNotifyMask;
constexpr unsigned kPointerGrabMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr int kGrabRetryMilliseconds = 50;
constexpr int kGrabTries = 60;  // another client may hold a grab for a moment

}  // namespace

XlibWindow::XlibWindow(linuxdesktop::WindowHost& host, XConnection& x, const WindowSpec& spec,
                        WindowEvents& events)
    : host_(host), x_(x), events_(events), spec_(spec), frames_(x, host), power_(x, host.Loop()) {
  Display* display = x_.Dpy();
  width_ = WindowWidth(spec.Bounds);
  height_ = WindowHeight(spec.Bounds);
  coveredRight_ = spec.Bounds.Right;
  coveredBottom_ = spec.Bounds.Bottom;

  XSetWindowAttributes attributes{};
  attributes.background_pixel = x_.PixelOf(spec.Background);  // shown until the first frame
  attributes.border_pixel = 0;
  attributes.override_redirect = True;  // above everything, whatever a window manager thinks
  attributes.event_mask = kOwnWindowEvents;
  attributes.cursor = PointerShape();
  {
    // A saver without its window cannot run: the reason ends the run.
    XConnection::ErrorTrap trap(x_);
    window_ = XCreateWindow(display, x_.Root(), spec.Bounds.Left, spec.Bounds.Top, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWBorderPixel | CWOverrideRedirect | CWEventMask | CWCursor, &attributes);
    if (window_ != 0) gc_ = XCreateGC(display, window_, 0, nullptr);
    if (window_ == 0 || gc_ == nullptr || trap.Failed()) {
      const std::string reason = trap.Reason();
      if (gc_ != nullptr) XFreeGC(display, gc_);
      if (window_ != 0) XDestroyWindow(display, window_);
      throw DisplayUnavailable("cannot make the saver's window of " + std::to_string(width_) + "x" +
                               std::to_string(height_) + " on display " + x_.Name() +
                               (reason.empty() ? "" : " (" + reason + ")"));
    }
  }

  XClassHint classHint{};
  std::string resourceName = "rupomosaver";
  std::string resourceClass = "RupomoSaver";
  classHint.res_name = resourceName.data();
  classHint.res_class = resourceClass.data();
  Xutf8SetWMProperties(display, window_, spec.Caption.c_str(), spec.Caption.c_str(), nullptr, 0, nullptr, nullptr,
                       &classHint);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(spec.Caption.data()), static_cast<int>(spec.Caption.size()));
  x_.AddTarget(window_, *this);
  // The root's size changes with the screen's (RandR): the window follows.
  XSelectInput(display, x_.Root(), StructureNotifyMask);
  x_.AddTarget(x_.Root(), *this);
  host_.AddWindow(*this);
}

XlibWindow::~XlibWindow() {
  CancelGrabRetry();
  host_.RemoveWindow(*this);
  x_.RemoveTarget(window_);
  x_.RemoveTarget(x_.Root());
  frames_.Drop();
  // The GC's client side is freed even when the server is gone; the request
  // for it is dropped with the dead connection.
  XFreeGC(x_.Dpy(), gc_);
  if (!x_.Usable()) return;
  Ungrab();
  XSelectInput(x_.Dpy(), x_.Root(), NoEventMask);
  XDestroyWindow(x_.Dpy(), window_);
  XFlush(x_.Dpy());
}

void XlibWindow::CoverScreen(int width, int height) {
  // The frame keeps its size; what the screen gained shows the window's
  // background until the saver ends.
  const ScreenRect covered = Union(spec_.Bounds, {0, 0, width, height});
  if (covered.Right == coveredRight_ && covered.Bottom == coveredBottom_) return;
  coveredRight_ = covered.Right;
  coveredBottom_ = covered.Bottom;
  XMoveResizeWindow(x_.Dpy(), window_, covered.Left, covered.Top, static_cast<unsigned>(covered.Right - covered.Left),
                    static_cast<unsigned>(covered.Bottom - covered.Top));
  XRaiseWindow(x_.Dpy(), window_);
  XFlush(x_.Dpy());
}

void XlibWindow::SetBounds(const ScreenRect& bounds) {
  spec_.Bounds = bounds;
  const int width = WindowWidth(bounds);
  const int height = WindowHeight(bounds);
  if (width != width_ || height != height_) {
    frames_.Drop();  // the next FrameBuffer() makes one of the new size
  }
  width_ = width;
  height_ = height;
  coveredRight_ = bounds.Right;
  coveredBottom_ = bounds.Bottom;
  if (x_.Usable())
    XMoveResizeWindow(x_.Dpy(), window_, bounds.Left, bounds.Top, static_cast<unsigned>(width_),
                      static_cast<unsigned>(height_));
}

void XlibWindow::Show() {
  if (mapped_ || !x_.Usable() || host_.Ending()) return;
  mapped_ = true;
  // Raised above every sibling; the grabs follow once the server has mapped
  // it (a grab on an unviewable window fails).
  XMapRaised(x_.Dpy(), window_);
  XFlush(x_.Dpy());
  power_.Start();
  host_.WindowShown();
}

void XlibWindow::Hide() {
  CancelGrabRetry();
  if (!mapped_) return;
  mapped_ = false;
  power_.Stop();
  host_.WindowHiding();
  if (!x_.Usable()) return;
  Ungrab();
  XUnmapWindow(x_.Dpy(), window_);
  // Wait for the server: once Hide returns, the keyboard, the pointer and
  // the screen are given back, whatever other clients ask next.
  XSync(x_.Dpy(), False);
}

PixelBuffer XlibWindow::FrameBuffer() { return frames_.Buffer(width_, height_); }

void XlibWindow::Present(const std::vector<ScreenRect>& areas) { frames_.Present(areas, window_, gc_, mapped_); }

std::unique_ptr<ControlPeer> XlibWindow::CreateControl(const ControlSpec&, ControlEvents&) {
  throw std::logic_error("controls belong on a dialog window");
}

Cursor XlibWindow::PointerShape() {
  return spec_.HideCursor || host_.CursorCount() < 0 ? x_.BlankCursor() : None;
}

void XlibWindow::CursorCountChanged() {
  if (!x_.Usable()) return;
  Cursor shape = PointerShape();
  XDefineCursor(x_.Dpy(), window_, shape);
  if (pointerGrabbed_) XChangeActivePointerGrab(x_.Dpy(), kPointerGrabMask, shape, CurrentTime);
  XFlush(x_.Dpy());
}

void XlibWindow::TryGrab() {
  grabRetry_ = 0;
  if (!mapped_ || !x_.Usable()) return;
  Display* display = x_.Dpy();
  if (!keyboardGrabbed_)
    keyboardGrabbed_ = XGrabKeyboard(display, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                       GrabSuccess;
  if (!pointerGrabbed_)
    pointerGrabbed_ = XGrabPointer(display, window_, False, kPointerGrabMask, GrabModeAsync, GrabModeAsync, None,
                                   PointerShape(), CurrentTime) == GrabSuccess;
  if (keyboardGrabbed_ && pointerGrabbed_) return;
  if (++grabTries_ >= kGrabTries) {
    // Keys would go to the program under the saver, and nothing could end
    // it. The pointer alone still ends it through its window's events.
    if (!keyboardGrabbed_) host_.EndWithError("another program holds the keyboard: the saver cannot take it");
    return;
  }
  grabRetry_ = g_timeout_add(
      kGrabRetryMilliseconds,
      [](gpointer self) -> gboolean {
        static_cast<XlibWindow*>(self)->TryGrab();
        return G_SOURCE_REMOVE;
      },
      this);
}

void XlibWindow::Ungrab() {
  if (keyboardGrabbed_) XUngrabKeyboard(x_.Dpy(), CurrentTime);
  if (pointerGrabbed_) XUngrabPointer(x_.Dpy(), CurrentTime);
  keyboardGrabbed_ = pointerGrabbed_ = false;
  grabTries_ = 0;
}

void XlibWindow::CancelGrabRetry() {
  if (grabRetry_ != 0) g_source_remove(grabRetry_);
  grabRetry_ = 0;
}

// Each handler ends with the call into the owner, which may destroy this
// window; nothing of it is touched afterwards.
void XlibWindow::HandleXEvent(const XEvent& event) {
  if (event.xany.window == x_.Root()) {
    if (event.type == ConfigureNotify && mapped_) CoverScreen(event.xconfigure.width, event.xconfigure.height);
    return;
  }
  switch (event.type) {
    case MapNotify:
      TryGrab();
      events_.WindowActivate();
      return;
    case Expose:
      if (event.xexpose.count != 0) return;  // one paint for the whole batch
      // What the server cleared is the last frame's: send it again.
      frames_.Repaint(window_, gc_, mapped_);
      events_.WindowPaint();
      return;
    case KeyPress:
      linuxdesktop::ReportInput(host_, events_, {linuxdesktop::WindowInput::Kind::Key});
      return;
    case ButtonPress:
      linuxdesktop::ReportInput(host_, events_, {linuxdesktop::WindowInput::Kind::Button});
      return;
    case MotionNotify:
      linuxdesktop::ReportInput(host_, events_,
                                {linuxdesktop::WindowInput::Kind::Motion, event.xmotion.x, event.xmotion.y});
      return;
    default:
      return;
  }
}

void XlibWindow::DisplayLost() {
  mapped_ = keyboardGrabbed_ = pointerGrabbed_ = false;
  CancelGrabRetry();
  power_.Stop();
  RequestClose();
}

void XlibWindow::RequestClose() { events_.WindowCloseRequest(); }

}  // namespace rupomo::platform::x11
