// See DesktopCapture.h.
#include "DesktopCapture.h"

#include "DesktopBus.h"
#include "PipeWireFrames.h"

namespace rupomo::platform::wayland {

DesktopCaptureResult CaptureFromDesktop(const std::vector<std::string>& connectors, int interruptFd,
                                        int timeoutMilliseconds) {
  DesktopCaptureResult result;
  result.Pictures.resize(connectors.size());
  // Declared first, so that it goes after the bus, which stops its watch.
  PipeWireFrames frames;
  DesktopBus bus(interruptFd, DesktopBus::Clock::now() + std::chrono::milliseconds(timeoutMilliseconds));
  // PipeWire's start (its modules, its socket) overlaps the bus's handshake;
  // on KDE Plasma it goes unused.
  bool pipewire = false;
  if (!bus.Connect([&] { pipewire = frames.Connect(); })) return result;
  if (pipewire)
    bus.WatchFd(frames.Fd(), [&frames] {
      frames.Dispatch();
      return true;
    });
  if (!CaptureWithMutter(bus, frames, pipewire, connectors, result) && !bus.Interrupted() && !bus.TimedOut())
    CaptureWithKWin(bus, connectors, result);
  return result;
}

}  // namespace rupomo::platform::wayland
