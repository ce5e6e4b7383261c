// The handles the Linux backends give what is no X window: the
// application's hidden window, and on Wayland the saver's window (all its
// surfaces) and the desktop. X ids use 29 bits: with bit 30 set, none of
// these is ever a real window's, and each is another.
#pragma once

#include "platform/Platform.h"

namespace rupomo::platform::linuxdesktop {

constexpr WndHandle kApplicationHandle = 0x40000001;
constexpr WndHandle kWaylandSaverHandle = 0x40000002;
constexpr WndHandle kWaylandDesktopHandle = 0x40000003;

}  // namespace rupomo::platform::linuxdesktop
