// The saver's window, on plain Xlib: borderless, override-redirect and
// raised over everything, with the keyboard and pointer grabbed while it is
// mapped so that no key or click reaches the applications under it (a
// keyboard that cannot be taken ends the run), a blank pointer, and frames
// sent from one MIT-SHM image, one request per presented area and no round
// trip: the last request asks for a completion event, which the next frame
// waits for only if it has not come yet (XPutImage where shared memory is not
// offered).
// Input is reported as keys, button presses and every motion event
// (WindowInput.h). When the screen grows (RandR), the window grows with it,
// so that it still covers all of it. While the X server reports the monitor powered down,
// the frame timers pause (XDisplayPower.h).
// It holds no controls: dialogs are GTK windows (GtkForm.h).
#pragma once

#include <X11/Xlib.h>
#include <glib.h>

#include <memory>
#include <vector>

#include "WindowHost.h"
#include "XConnection.h"
#include "XDisplayPower.h"
#include "XPixels.h"
#include "platform/Platform.h"

namespace rupomo::platform::x11 {

class XlibWindow final : public Window, public XEventTarget, public linuxdesktop::HostedWindow {
 public:
  XlibWindow(linuxdesktop::WindowHost& host, XConnection& x, const WindowSpec& spec, WindowEvents& events);
  ~XlibWindow() override;

  WndHandle Handle() const override { return static_cast<WndHandle>(window_); }
  void SetBounds(const ScreenRect& bounds) override;
  void Show() override;
  void Hide() override;
  PixelBuffer FrameBuffer() override;
  using Window::Present;
  void Present(const std::vector<ScreenRect>& areas) override;
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec, ControlEvents& events) override;

  void HandleXEvent(const XEvent& event) override;
  void DisplayLost() override;

  void RequestClose() override;
  bool CanReceive() const override { return x_.Usable(); }
  void CursorCountChanged() override;

 private:
  void TryGrab();
  void Ungrab();
  void CancelGrabRetry();
  Cursor PointerShape();
  void CoverScreen(int width, int height);
  linuxdesktop::WindowHost& host_;
  XConnection& x_;
  WindowEvents& events_;
  WindowSpec spec_;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  int width_ = 1;
  int height_ = 1;
  int coveredRight_ = 0;  // the window's far edges on the screen
  int coveredBottom_ = 0;
  bool mapped_ = false;
  bool keyboardGrabbed_ = false;
  bool pointerGrabbed_ = false;
  int grabTries_ = 0;
  guint grabRetry_ = 0;
  WindowFrames frames_;
  XDisplayPower power_;
};

}  // namespace rupomo::platform::x11
