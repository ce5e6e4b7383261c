// The handles the Linux backends give what is no X window: the
// application's hidden window, and on Wayland the saver's window (all its
// surfaces) and the desktop. X ids use 29 bits: with bit 30 set, none of
// these is ever a real window's, and each is another.
#pragma once

#include "platform/Platform.h"

namespace rupomo::platform::linuxdesktop {

constexpr WndHandle kMadeUpHandleBit = 0x40000000;
constexpr WndHandle kApplicationHandle = kMadeUpHandleBit | 1;
constexpr WndHandle kWaylandSaverHandle = kMadeUpHandleBit | 2;
constexpr WndHandle kWaylandDesktopHandle = kMadeUpHandleBit | 3;

// Whether a handle is one of these, which no server knows: the window walk
// asks the X server nothing about it.
constexpr bool IsMadeUpHandle(WndHandle handle) { return (handle & kMadeUpHandleBit) != 0; }

}  // namespace rupomo::platform::linuxdesktop
