// See DesktopCapture.h.
#include "DesktopCapture.h"

#include "DesktopBus.h"

namespace rupomo::platform::wayland {

DesktopCaptureResult CaptureFromDesktop(const std::vector<std::string>& connectors, int interruptFd,
                                        int timeoutMilliseconds) {
  DesktopCaptureResult result;
  result.Pictures.resize(connectors.size());
  DesktopBus bus(interruptFd, DesktopBus::Clock::now() + std::chrono::milliseconds(timeoutMilliseconds));
  if (!bus.Connect()) return result;
  if (!CaptureWithMutter(bus, connectors, result) && !bus.Interrupted() && !bus.TimedOut())
    CaptureWithKWin(bus, connectors, result);
  return result;
}

}  // namespace rupomo::platform::wayland
