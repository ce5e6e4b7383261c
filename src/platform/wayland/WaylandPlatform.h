// The Wayland desktop backend: the saver on a Wayland compositor.
//
// Adds the display to the Linux parts (LinuxPlatform.h): the saver's window
// is one surface per output (WaylandWindow.h) and the desktop is the union
// of the outputs, laid out in their pixels (OutputLayout.h); its picture is
// the compositor's copy of each output, taken before any surface shows
// (ScreenCapture.h), or where the compositor lends clients no copy (GNOME,
// KDE Plasma), the desktop's own over D-Bus (DesktopCapture.h), each within
// a second. Wayland lets no client see or hide others' windows: the
// window walk sees only the saver's own window. Dialogs and message boxes
// are GTK 3 on the same compositor. The hack modes draw into a daemon's X
// window and are not offered here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LinuxPlatform.h"
#include "ScreenCapture.h"
#include "WaylandConnection.h"

namespace rupomo::platform::wayland {

class WaylandSaverWindow;

class WaylandPlatform final : public linuxdesktop::LinuxPlatform {
 public:
  // On the compositor named by $WAYLAND_DISPLAY, or null when there is none
  // that answers and offers what the saver needs.
  static std::unique_ptr<WaylandPlatform> Connect();
  ~WaylandPlatform() override;

  static constexpr WndHandle kDesktopHandle = 0x40000003;

  WndHandle GetDesktopWindow() override { return kDesktopHandle; }
  bool GetWindowRect(WndHandle window, ScreenRect& rect) override;
  std::unique_ptr<DeviceContext> GetDC(WndHandle window) override;
  WndHandle GetTopWindow() override;
  WndHandle GetNextWindow(WndHandle) override { return 0; }
  bool IsWindowVisible(WndHandle window) override;
  bool ShowWindow(WndHandle window, ShowCommand) override { return IsWindowVisible(window); }

  std::unique_ptr<Window> CreateWindow(const WindowSpec& spec, WindowEvents& events) override;

  // The outputs' places in the desktop, in the connection's order.
  const std::vector<ScreenRect>& Places() const { return places_; }
  // How many screen pixels a picture pixel may take for its size to look as
  // on an ordinary screen: the largest integer scale of the outputs
  // (rounded down for fractional ones), at least 1.
  std::int32_t DisplayScale() override;
  // The pictures of the outputs, taken on first use.
  const std::vector<OutputPicture>& Pictures();

 private:
  WaylandPlatform() = default;
  void BeforeGtk() override;
  void TakePicturesFromDesktop();
  void RemoveWindow(linuxdesktop::HostedWindow& window) override;

  WaylandConnection wl_;
  std::vector<ScreenRect> places_;
  ScreenRect desktop_;
  std::vector<OutputPicture> pictures_;
  bool pictured_ = false;
  WaylandSaverWindow* saver_ = nullptr;
};

}  // namespace rupomo::platform::wayland
