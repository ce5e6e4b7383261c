// The Linux program: the command line and the X11 backend handed to the
// portable entry, or to the hack's entry when a screen-saver daemon starts
// it. Reports a missing display, a window it cannot draw into or a hack
// command line it cannot use in one line and exits with 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DisplayUnavailable.h"
#include "X11Platform.h"
#include "units/RupomoSaver.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> params(argv + 1, argv + argc);
  const rupomo::THackCommandLine hack = rupomo::ParseHackCommandLine(params, std::getenv("XSCREENSAVER_WINDOW"));
  if (!hack.Error.empty()) {
    std::fprintf(stderr, "rupomosaver: %s\n", hack.Error.c_str());
    return 1;
  }
  try {
    rupomo::platform::x11::X11Platform platform;
    platform.CatchTerminationSignals();
    if (hack.Hack) return rupomo::RunRupomoHack(platform, hack);
    return rupomo::RunRupomoSaver(platform, params);
  } catch (const rupomo::platform::linuxdesktop::DisplayUnavailable& error) {
    std::fprintf(stderr, "rupomosaver: %s\n", error.what());
    return 1;
  }
}
