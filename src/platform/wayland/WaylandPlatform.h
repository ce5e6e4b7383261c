// The Wayland desktop backend: the saver on a Wayland compositor.
//
// Adds the display to the Linux parts (LinuxPlatform.h): the saver's window
// is one surface per output (WaylandWindow.h) and the desktop is the union
// of the outputs, laid out in pixels (OutputLayout.h), each output at the
// densest output's pixels per logical pixel (mixed scales: the characters
// look as large on every output); its picture is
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
#include "MadeUpHandles.h"
#include "core/CommandLine.h"
#include "ScreenCapture.h"
#include "WaylandConnection.h"

namespace rupomo::platform::wayland {

class WaylandSaverWindow;

class WaylandPlatform final : public linuxdesktop::LinuxPlatform {
 public:
  // On the compositor named by $WAYLAND_DISPLAY. Null when nothing listens
  // there (problem then empty), or when the compositor does not answer in
  // time or, for the saver, lacks what the saver needs (problem says which).
  // The saver waits up to two seconds for the compositor to tell its globals
  // and outputs; the dialog and the password notice up to one for a round
  // trip, which GTK would otherwise wait for without end; the preview
  // request, which shows nothing, only connects.
  static std::unique_ptr<WaylandPlatform> Connect(TRunMode mode = TRunMode::Saver, std::string* problem = nullptr);
  ~WaylandPlatform() override;

  WndHandle GetDesktopWindow() override { return linuxdesktop::kWaylandDesktopHandle; }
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
  // The pictures of the outputs, taken on first use, for the saver's
  // snapshot of the desktop; freed once the saver shows (a copy of the
  // desktop is then black).
  const std::vector<OutputPicture>& Pictures();

 private:
  WaylandPlatform() = default;
  void BeforeGtk() override;
  void TakePicturesFromDesktop();
  void SignalsCaught(int signalFd) override { connection_.SetInterruptFd(signalFd); }
  void RemoveWindow(linuxdesktop::HostedWindow& window) override;
  void WindowShown() override;

  WaylandConnection connection_;
  std::vector<ScreenRect> places_;
  std::vector<ScreenRect> startLogical_;  // each output's logical size when its place was given
  ScreenRect desktop_;
  std::vector<OutputPicture> pictures_;
  bool pictured_ = false;
  WaylandSaverWindow* saver_ = nullptr;
};

}  // namespace rupomo::platform::wayland
