// The outputs' pictures through the desktop's own interface, for the
// compositors that offer clients no screen copy over Wayland:
// - GNOME (Mutter): org.gnome.Mutter.ScreenCast records each monitor,
//   without the pointer; one frame of each PipeWire stream is read, and the
//   cast session is stopped as soon as the frames are in.
// - KDE Plasma (KWin): org.kde.KWin.ScreenShot2 captures each screen into a
//   pipe. KWin grants it only to a program whose desktop file lists that
//   interface in X-KDE-DBUS-Restricted-Interfaces and whose Exec= is the
//   program's own file (the installed package's desktop file does).
// Used only for the saver run by the user (the only mode that takes the
// desktop's picture on Wayland). Everything has one deadline, and a
// termination signal ends the wait at once: what is not in by then stays
// black. Nothing is kept but the pictures.
#pragma once

#include <string>
#include <vector>

#include "ScreenCapture.h"

namespace rupomo::platform::wayland {

class DesktopBus;
class PipeWireFrames;

struct DesktopCaptureResult {
  std::vector<OutputPicture> Pictures;  // one per output, in order
  // One line for the user when the desktop refused the picture and the user
  // can change that; "" otherwise.
  std::string Advice;
};

// connectors: each output's name as the compositor gives it (xdg-output),
// "" where unknown. interruptFd becomes readable when the run is to end.
DesktopCaptureResult CaptureFromDesktop(const std::vector<std::string>& connectors, int interruptFd,
                                        int timeoutMilliseconds = 1000);

// The two desktops' ways, on a connected bus. False when that desktop's
// interface is not on the bus (the next one is then tried). Mutter's frames
// come through frames, connected to PipeWire when pipewire.
bool CaptureWithMutter(DesktopBus& bus, PipeWireFrames& frames, bool pipewire,
                       const std::vector<std::string>& connectors, DesktopCaptureResult& result);
bool CaptureWithKWin(DesktopBus& bus, const std::vector<std::string>& connectors, DesktopCaptureResult& result);

}  // namespace rupomo::platform::wayland
