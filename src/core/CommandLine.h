// The command line: splitting a raw line into parameters and choosing the
// run mode from the first one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rupomo {

enum class TRunMode { Settings, Password, Preview, Saver };

// Splits a raw command line (the whole line, program name first) the way the
// run time does: blanks and control characters separate parameters, double
// quotes group characters, blanks included, and are dropped. Returns the
// parameters after the program name.
std::vector<std::string> ParametersFromCommandLine(const std::string& raw);

// ASCII letters upper-cased, leading and trailing blanks and control
// characters removed.
std::string NormalizeSwitch(const std::string& parameter);

// The mode for the given parameters (without the program name). Only the
// first one counts, compared whole after NormalizeSwitch; a preview switch
// may also carry its window after a colon ("/p:1234").
TRunMode RunModeFor(const std::vector<std::string>& params);

// The window that asked for the settings with "/c:HWND" ("-c:" too, any
// case, HWND as the window ids below): the dialog belongs to it. 0 when the
// first parameter names no window.
std::int32_t SettingsOwnerFor(const std::vector<std::string>& params);

// The window a preview request names: "/p <window>" or "/p:<window>" (slash
// or dash, either case), decimal or hexadecimal with "0x". Nothing for any
// other request, or a window that is no such number.
std::optional<std::int32_t> PreviewWindowFor(const std::vector<std::string>& params);

// The largest character scale a command line may ask for, and the saver uses.
constexpr std::int32_t kMaxScale = 8;

// The command line of a hack run by a Linux screen-saver daemon (XScreenSaver,
// xsecurelock): a first parameter "-root" or "--root" (the window comes from
// $XSCREENSAVER_WINDOW) or "-window-id ID" or "--window-id ID", where ID is
// hexadecimal with "0x" or decimal. Later parameters may add or replace the
// window ("--window-id ID", as the daemon's settings preview appends it) and
// give "--interval N" and "--frequency N" (one or two dashes each), and
// "--no-settings-file": the settings come from the command line alone, a
// setting left out being its default (XScreenSaver's settings leave out a
// slider at its default). Others are ignored. The names are compared
// exactly, in lower case. "--scale N" gives the character scale, 1 to
// kMaxScale; without it the display's.
struct THackCommandLine {
  bool Hack = false;   // the first parameter asks for a hack
  std::string Error;   // not empty: why the hack cannot run, in one line
  std::int32_t Window = 0;
  std::optional<std::int32_t> Interval;
  std::optional<std::int32_t> Frequency;
  bool NoSettingsFile = false;
  std::optional<std::int32_t> Scale;
};

// screenSaverWindow is $XSCREENSAVER_WINDOW, or null when it is not set.
THackCommandLine ParseHackCommandLine(const std::vector<std::string>& params, const char* screenSaverWindow);

}  // namespace rupomo
