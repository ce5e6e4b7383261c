// A window we were given to draw into. See XGivenWindow.h.
#include "XGivenWindow.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "DisplayUnavailable.h"

namespace rupomo::platform::x11 {

using linuxdesktop::DisplayUnavailable;
namespace {

constexpr long kGivenWindowEvents = ExposureMask | StructureNotifyMask;

std::string Hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

}  // namespace

XGivenWindow::XGivenWindow(linuxdesktop::WindowHost& host, XConnection& x, const WindowSpec& spec,
                            WindowEvents& events)
    : host_(host), x_(x), events_(events), window_(static_cast<::Window>(spec.Given)), frames_(x, host) {
  Display* display = x_.Dpy();
  XWindowAttributes attributes{};
  {
    XConnection::ErrorTrap trap(x_);
    const bool known = spec.Given > 0 && XGetWindowAttributes(display, window_, &attributes) != 0;
    if (!known || trap.Failed())
      throw DisplayUnavailable("no window " + Hex(window_) + " on display " + x_.Name() + " to draw into");
  }
  if (attributes.depth != x_.ScreenDepth())
    throw DisplayUnavailable("window " + Hex(window_) + " has depth " + std::to_string(attributes.depth) +
                             "; only the screen's depth " + std::to_string(x_.ScreenDepth()) + " can be drawn");
  width_ = std::max(1, attributes.width);
  height_ = std::max(1, attributes.height);
  {
    // Our own mask on it; the window stays as its owner made it.
    XConnection::ErrorTrap trap(x_);
    XSelectInput(display, window_, kGivenWindowEvents);
    gc_ = XCreateGC(display, window_, 0, nullptr);
    if (trap.Failed()) {
      if (gc_ != nullptr) XFreeGC(display, gc_);
      throw DisplayUnavailable("cannot draw into window " + Hex(window_));
    }
  }
  x_.AddTarget(window_, *this);
  host_.AddWindow(*this);
}

XGivenWindow::~XGivenWindow() {
  host_.RemoveWindow(*this);
  x_.RemoveTarget(window_);
  frames_.Drop();
  XFreeGC(x_.Dpy(), gc_);
  if (!x_.Usable()) return;
  if (!destroyed_) {
    XConnection::ErrorTrap trap(x_);
    XSelectInput(x_.Dpy(), window_, NoEventMask);
    // It may be gone meanwhile: its owner's business. Anything else is said.
    if (trap.Failed() && trap.Code() != BadWindow)
      std::fprintf(stderr, "rupomosaver: cannot let go of window %s: %s\n", Hex(window_).c_str(), trap.Reason().c_str());
  }
  XFlush(x_.Dpy());
}

void XGivenWindow::Show() {
  if (shown_) return;
  shown_ = true;
  // It is on the screen already: activated at once.
  events_.WindowActivate();
  host_.WindowShown();
}

PixelBuffer XGivenWindow::FrameBuffer() { return frames_.Buffer(width_, height_); }

void XGivenWindow::Present(const std::vector<ScreenRect>& areas) {
  if (!destroyed_) frames_.Present(areas, window_, gc_, shown_);
}

std::unique_ptr<ControlPeer> XGivenWindow::CreateControl(const ControlSpec&, ControlEvents&) {
  throw std::logic_error("controls belong on a dialog window");
}

// Each handler ends with the call into the owner, which may destroy this
// window; nothing of it is touched afterwards.
void XGivenWindow::HandleXEvent(const XEvent& event) {
  switch (event.type) {
    case Expose:
      if (event.xexpose.count != 0) return;
      if (!destroyed_) frames_.Repaint(window_, gc_, shown_);
      events_.WindowPaint();
      return;
    case DestroyNotify:
      if (event.xdestroywindow.window != window_) return;
      destroyed_ = true;
      events_.WindowCloseRequest();
      return;
    default:
      return;
  }
}

void XGivenWindow::DisplayLost() { RequestClose(); }

void XGivenWindow::RequestClose() { events_.WindowCloseRequest(); }

}  // namespace rupomo::platform::x11
