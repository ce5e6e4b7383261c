// Where the session's D-Bus listens, for the programs that talk to the
// desktop over it (the desktop's picture, the idle watcher). Only a bus the
// session already has: $DBUS_SESSION_BUS_ADDRESS, else the user bus socket
// $XDG_RUNTIME_DIR/bus. Never an autolaunched one: GLib would start a bus
// of its own through X11 (dbus-launch), which outlives the program.
#pragma once

#include <string>

namespace rupomo::platform::linuxdesktop {

// A D-Bus address, or "" when the session has no bus.
std::string SessionBusAddress();

}  // namespace rupomo::platform::linuxdesktop
