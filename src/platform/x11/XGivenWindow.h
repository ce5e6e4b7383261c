// A window another program gave us to draw into: the window of a
// screen-saver daemon, one per monitor, or its settings preview.
//
// Frames go into it at its size as it was at the start, the same way as into
// the saver's own window (XlibWindow.h). The window is the daemon's: it is
// never mapped, unmapped, moved, raised or destroyed here, its attributes are
// not changed, no grab is taken and no pointer shape set. Of its events only
// exposures and its destruction are selected: the daemon already selects the
// button presses, which only one client may, and input is the daemon's to
// judge. Its destruction or the loss of the display asks the owner to close;
// the restart signal (xsecurelock's) asks it to start its show afresh.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "WindowHost.h"
#include "XConnection.h"
#include "XPixels.h"
#include "platform/Platform.h"

namespace rupomo::platform::x11 {

class XGivenWindow final : public Window, public XEventTarget, public linuxdesktop::HostedWindow {
 public:
  // Throws DisplayUnavailable when the window does not exist or has another
  // depth than the screen's.
  XGivenWindow(linuxdesktop::WindowHost& host, XConnection& x, const WindowSpec& spec, WindowEvents& events);
  ~XGivenWindow() override;

  WndHandle Handle() const override { return static_cast<WndHandle>(window_); }
  void SetBounds(const ScreenRect&) override {}  // the owner's to decide
  void Show() override;
  void Hide() override {}
  PixelBuffer FrameBuffer() override;
  using Window::Present;
  void Present(const std::vector<ScreenRect>& areas) override;
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec, ControlEvents& events) override;

  void HandleXEvent(const XEvent& event) override;
  void DisplayLost() override;

  void RequestClose() override;
  void RequestRestart() override { events_.WindowRestartRequest(); }
  bool CanReceive() const override { return x_.Usable() && !destroyed_; }

 private:
  linuxdesktop::WindowHost& host_;
  XConnection& x_;
  WindowEvents& events_;
  ::Window window_ = 0;
  GC gc_ = nullptr;
  int width_ = 1;
  int height_ = 1;
  bool shown_ = false;
  bool destroyed_ = false;
  WindowFrames frames_;
};

}  // namespace rupomo::platform::x11
