// The Linux program: the command line, and the one place that picks the
// display system (DisplayChoice.h). The saver and the settings dialog (GTK
// 3) run on Wayland when $WAYLAND_DISPLAY names a compositor that listens,
// and on X11 as before when nothing listens there (a compositor that
// listens but does not answer in time or lacks what the saver needs ends it
// with a line that names the problem); the hack modes always run on X11,
// since they draw into a screen-saver daemon's X window. Reports a missing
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

#include "DisplayChoice.h"
#include "DisplayUnavailable.h"
#include "TerminationSignals.h"
#include "WaylandPlatform.h"
#include "X11Platform.h"
#include "core/CommandLine.h"
#include "units/RupomoSaver.h"

namespace {

using rupomo::platform::linuxdesktop::DisplayUnavailable;
using EarlyEnd = rupomo::platform::linuxdesktop::LinuxPlatform::EarlyEnd;

// `--idle MINUTES` runs the watcher, rupomosaver-idle beside this program,
// in this process: the resident watcher then carries no GTK.
int HandOverToIdleWatcher(char* argv[]) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string watcher = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
  watcher = watcher.substr(0, watcher.rfind('/') + 1) + "rupomosaver-idle";
  execv(watcher.c_str(), argv);
  std::fprintf(stderr, "rupomosaver: the idle watcher %s cannot start: %s\n", watcher.c_str(), std::strerror(errno));
  return 1;
}

int RunOnWayland(rupomo::platform::wayland::WaylandPlatform& platform, const std::vector<std::string>& params) {
  platform.CatchTerminationSignals(EarlyEnd::WithStatusZero);
  const int status = rupomo::RunRupomoSaver(platform, params);
  return platform.Failed() ? 1 : status;
}

// endedBy: the signal that ended a hack, which the program ends by once the
// platform has cleaned up.
int RunOnX11(const rupomo::THackCommandLine& hack, const std::vector<std::string>& params, int& endedBy) {
  rupomo::platform::x11::X11Platform platform;
  // Until something shows, a signal ends the program at once.
  platform.CatchTerminationSignals(hack.Hack ? EarlyEnd::BySignal : EarlyEnd::WithStatusZero);
  if (!hack.Hack) {
    const int status = rupomo::RunRupomoSaver(platform, params);
    return platform.Failed() ? 1 : status;
  }
  platform.CatchRestartSignal();
  const int status = rupomo::RunRupomoHack(platform, hack);
  if (platform.Failed()) return 1;
  endedBy = platform.TerminationSignal();
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 2 && std::strcmp(argv[1], "--idle") == 0) return HandOverToIdleWatcher(argv);
  std::vector<std::string> params(argv + 1, argv + argc);
  const rupomo::THackCommandLine hack = rupomo::ParseHackCommandLine(params, std::getenv("XSCREENSAVER_WINDOW"));
  if (!hack.Error.empty()) {
    std::fprintf(stderr, "rupomosaver: %s\n", hack.Error.c_str());
    return 1;
  }
  int status = 1;
  int endedBy = 0;
  try {
    // The compositor's connection, once probed, is the one the saver runs on.
    std::unique_ptr<rupomo::platform::wayland::WaylandPlatform> wayland;
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    const rupomo::app::DisplayChoice choice =
        rupomo::app::ChooseDisplaySystem(hack.Hack, waylandDisplay != nullptr ? waylandDisplay : "", [&] {
          rupomo::app::WaylandProbe probe;
          wayland = rupomo::platform::wayland::WaylandPlatform::Connect(rupomo::RunModeFor(params), &probe.Problem);
          probe.Answer = wayland != nullptr       ? rupomo::app::WaylandAnswer::Usable
                         : probe.Problem.empty() ? rupomo::app::WaylandAnswer::NobodyListens
                                                 : rupomo::app::WaylandAnswer::Unusable;
          return probe;
        });
    switch (choice.System) {
      case rupomo::app::DisplaySystem::Wayland:
        return RunOnWayland(*wayland, params);
      case rupomo::app::DisplaySystem::X11:
        status = RunOnX11(hack, params, endedBy);
        break;
      case rupomo::app::DisplaySystem::Neither:
        throw DisplayUnavailable(choice.Reason);
    }
  } catch (const DisplayUnavailable& error) {
    std::fprintf(stderr, "rupomosaver: %s\n", error.what());
    return 1;
  }
  if (endedBy != 0) rupomo::platform::linuxdesktop::EndBySignal(endedBy);
  return status;
}
