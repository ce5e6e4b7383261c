// The Linux program: the command line and the X11 backend handed to the
// portable entry. Reports a missing display in one line and exits with 1.
#include <cstdio>
#include <string>
#include <vector>

#include "DisplayUnavailable.h"
#include "X11Platform.h"
#include "units/RupomoSaver.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> params(argv + 1, argv + argc);
  try {
    rupomo::platform::x11::X11Platform platform;
    platform.CatchTerminationSignals();
    return rupomo::RunRupomoSaver(platform, params);
  } catch (const rupomo::platform::x11::DisplayUnavailable& error) {
    std::fprintf(stderr, "rupomosaver: %s\n", error.what());
    return 1;
  }
}
