// The Linux program: the command line, and the one place that picks the
// display system. The saver and the settings dialog (GTK 3) run on Wayland
// when $WAYLAND_DISPLAY names a compositor that listens, and on X11 as
// before when nothing listens there (a compositor that listens but does not
// answer in time or lacks what the saver needs ends it with a line that
// names the problem); the hack modes always run on X11, since they draw
// into a screen-saver daemon's X window. Reports a missing
// display, a window it cannot make or draw into, a keyboard it cannot take
// or a hack command line it cannot use in one line and exits with 1. A hack
// that a signal ended ends by that signal once it has cleaned up, as its
// daemon expects of a hack; the stand-alone program ends with 0.
// `--idle MINUTES` hands the process over to the idle watcher beside the
// program (src/platform/idle).
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DisplayUnavailable.h"
#include "TerminationSignals.h"
#include "WaylandPlatform.h"
#include "X11Platform.h"
#include "core/CommandLine.h"
#include "units/RupomoSaver.h"

// `--idle MINUTES` runs the watcher, rupomosaver-idle beside this program,
// in this process: the resident watcher then carries no GTK.
static int HandOverToIdleWatcher(char* argv[]) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string watcher = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  watcher = watcher.substr(0, watcher.rfind('/') + 1) + "rupomosaver-idle";
  execv(watcher.c_str(), argv);
  std::fprintf(stderr, "rupomosaver: the idle watcher %s cannot start: %s\n", watcher.c_str(), std::strerror(errno));
  return 1;
}

int main(int argc, char* argv[]) {
  if (argc >= 2 && std::strcmp(argv[1], "--idle") == 0) return HandOverToIdleWatcher(argv);
  using EarlyEnd = rupomo::platform::linuxdesktop::LinuxPlatform::EarlyEnd;
  std::vector<std::string> params(argv + 1, argv + argc);
  const rupomo::THackCommandLine hack = rupomo::ParseHackCommandLine(params, std::getenv("XSCREENSAVER_WINDOW"));
  if (!hack.Error.empty()) {
    std::fprintf(stderr, "rupomosaver: %s\n", hack.Error.c_str());
    return 1;
  }
  int status = 0;
  int endedBy = 0;
  try {
    if (!hack.Hack) {
      // X11 only when nothing listens on WAYLAND_DISPLAY: a compositor that
      // answers but will not do is named, not passed over.
      std::string problem;
      if (std::unique_ptr<rupomo::platform::wayland::WaylandPlatform> wayland =
              rupomo::platform::wayland::WaylandPlatform::Connect(rupomo::RunModeFor(params), &problem)) {
        wayland->CatchTerminationSignals(EarlyEnd::WithStatusZero);
        status = rupomo::RunRupomoSaver(*wayland, params);
        return wayland->Failed() ? 1 : status;
      }
      if (!problem.empty()) throw rupomo::platform::linuxdesktop::DisplayUnavailable(problem);
    }
    rupomo::platform::x11::X11Platform platform;
    // Until something shows, a signal ends the program at once.
    platform.CatchTerminationSignals(hack.Hack ? EarlyEnd::BySignal : EarlyEnd::WithStatusZero);
    if (!hack.Hack) {
      status = rupomo::RunRupomoSaver(platform, params);
      return platform.Failed() ? 1 : status;
    }
    platform.CatchRestartSignal();
    status = rupomo::RunRupomoHack(platform, hack);
    endedBy = platform.TerminationSignal();
    if (platform.Failed()) return 1;
  } catch (const rupomo::platform::linuxdesktop::DisplayUnavailable& error) {
    std::fprintf(stderr, "rupomosaver: %s\n", error.what());
    return 1;
  }
  if (endedBy != 0) rupomo::platform::linuxdesktop::EndBySignal(endedBy);
  return status;
}
