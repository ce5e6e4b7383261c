// The X11 desktop backend: the platform interface on an X11 display.
//
// Adds the display to the Linux parts (LinuxPlatform.h). The saver's window,
// the desktop snapshot (MIT-SHM or XGetImage of the root) and the window walk
// (the root's children in stacking order) use the backend's own Xlib
// connection; dialogs and message boxes use GTK 3 on the same display. The
// display is reached only when a call needs it, and DisplayUnavailable is
// thrown when it cannot be. A window we are given (XGivenWindow.h) is drawn
// into as it is, over the screenshot its daemon keeps with it
// (DaemonScreenshot.h). The display's scale is read from Xft.dpi.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LinuxPlatform.h"
#include "XConnection.h"

namespace rupomo::platform::x11 {

using linuxdesktop::DisplayUnavailable;

// The display scale that the resource database text of a display (its
// RESOURCE_MANAGER, as xrdb and the desktops' settings daemons write it)
// sets through Xft.dpi: ScaleForDpi of it; 1 without it.
std::int32_t ScaleFromResources(const char* resourceManager);

class X11Platform final : public linuxdesktop::LinuxPlatform {
 public:
  X11Platform() = default;
  ~X11Platform() override;

  WndHandle GetDesktopWindow() override;
  bool GetWindowRect(WndHandle window, ScreenRect& rect) override;
  std::unique_ptr<DeviceContext> GetDC(WndHandle window) override;
  WndHandle GetTopWindow() override;
  WndHandle GetNextWindow(WndHandle window) override;
  bool IsWindowVisible(WndHandle window) override;
  bool ShowWindow(WndHandle window, ShowCommand command) override;
  bool GivenDesktopPicture(WndHandle window, PixelBuffer dst) override;
  // From the Xft.dpi resource (ScaleFromResources).
  std::int32_t DisplayScale() override;

  std::unique_ptr<Window> CreateWindow(const WindowSpec& spec, WindowEvents& events) override;

 private:
  XConnection& X();  // open; throws DisplayUnavailable
  void BeforeGtk() override;
  void AfterGtk() override;
  std::string GtkUnavailableText() override;
  WndHandle DialogHandle(GtkWidget* dialog) override;
  std::vector<::Window> StackingOrder();

  XConnection x_;
};

}  // namespace rupomo::platform::x11
