// A private D-Bus session bus for each test program, so that no test leans on
// the machine's session bus or lack of one. Without an address, GLib starts
// `dbus-launch --autolaunch` where dbus-x11 is installed, and GTK's
// accessibility bridge a bus of its own: both outlive the program and leave
// windows on the test's X server. With this, the test program itself (GTK
// inside it) and every program it starts through Process see
// DBUS_SESSION_BUS_ADDRESS naming a bus the test program started and ends
// at exit (or at its death), and the accessibility bridge is off.
#pragma once

#include <string>

namespace rupomo::x11test {

// Starts the bus once per test program and sets DBUS_SESSION_BUS_ADDRESS,
// NO_AT_BRIDGE and GTK_A11Y in this process's environment. Where no
// dbus-daemon can be started, the address names a socket that is not there:
// clients then get an error at once and still start nothing. Returns the
// address.
const std::string& UsePrivateSessionBus();

}  // namespace rupomo::x11test
