// The user's XDG autostart entry that starts the idle watcher at login
// (`rupomosaver --idle N`): its text, and the wait read back from it. The
// desktops (GNOME, KDE and others) list such entries in their own start-up
// settings. No GTK here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace rupomo::platform::linuxdesktop {

// $XDG_CONFIG_HOME/autostart/rupomosaver.desktop ("" without a home).
std::string AutostartEntryPath();

// One argument of an Exec= line, quoted by the Desktop Entry rules where it
// needs quotes, and with the escapes of a string value; nullopt for what an
// Exec= line cannot hold (a line break, a control character).
std::optional<std::string> DesktopExecArgument(const std::string& argument);

// The whole entry for program and minutes; nullopt when the program's path
// cannot stand in an Exec= line.
std::optional<std::string> AutostartEntryText(const std::string& program, std::int32_t minutes);

// The whole minutes of `--idle N` in an entry's Exec= line (at least 1), or
// nullopt when it holds none or the entry is hidden or turned off.
std::optional<std::int32_t> IdleMinutesInEntry(const std::string& text);

}  // namespace rupomo::platform::linuxdesktop
