// rupomosaver-idle: the watcher behind `rupomosaver --idle MINUTES`, which
// the program hands over to it (exec), so that the resident process carries
// neither GTK nor the saver's code. It picks the session's idle source in one
// place (Wayland's idle protocols, else GNOME's idle monitor, else the X
// server's saver), replaces a watcher already running in the session, and
// runs IdleWatcher on GLib's loop until SIGTERM, SIGINT, SIGHUP or the
// session's end, each of which ends it and a running saver within a second
// with status 0. Refuses with status 1 and one line on stderr when MINUTES is
// not a number of minutes, when XScreenSaver's daemon runs the savers, or
// when the session offers no idle source. Starts nothing on its own.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "IdleWatcher.h"
#include "IdleWatcherLock.h"
#include "SaverChild.h"
#include "SessionBus.h"
#include "WaylandIdleSource.h"
#include "X11IdleSource.h"

namespace {

using namespace rupomo::platform::idle;

// How long a saver has to end after SIGTERM before it is killed: the whole
// end stays within a second.
constexpr unsigned kSaverGraceMs = 800;

// The saver beside this program: rupomosaver next to rupomosaver-idle.
std::string SaverProgram() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "rupomosaver";
  std::string self(path, static_cast<std::size_t>(n));
  return self.substr(0, self.rfind('/') + 1) + "rupomosaver";
}

struct Run {
  GMainLoop* Loop = nullptr;
  SaverChild* Saver = nullptr;
  bool Ending = false;
  unsigned Grace = 0;

  // Ends the run: the saver first, then the loop.
  void End() {
    if (Ending) return;
    Ending = true;
    if (Saver != nullptr && Saver->Running()) {
      Saver->Stop();
      Grace = g_timeout_add(kSaverGraceMs, &Run::OnGraceOver, this);
    } else {
      g_main_loop_quit(Loop);
    }
  }
  void SaverEnded() {
    if (!Ending) return;
    if (Grace != 0) g_source_remove(Grace);
    Grace = 0;
    g_main_loop_quit(Loop);
  }
  static int OnGraceOver(void* data) {
    auto* run = static_cast<Run*>(data);
    run->Grace = 0;
    run->Saver->Kill();  // its child watch then quits the loop
    return G_SOURCE_REMOVE;
  }
  static int OnSignal(void* data) {
    static_cast<Run*>(data)->End();
    return G_SOURCE_CONTINUE;
  }
};

// The saver's process, telling the run when it ends.
class WatchedSaver final : public SaverProcess {
 public:
  WatchedSaver(SaverChild& child, Run& run) : child_(child), run_(run) {}
  bool Start(std::function<void()> onEnded) override {
    return child_.Start([this, onEnded] {
      if (onEnded) onEnded();
      run_.SaverEnded();
    });
  }
  bool Running() const override { return child_.Running(); }
  void Stop() override { child_.Stop(); }

 private:
  SaverChild& child_;
  Run& run_;
};

int Usage() {
  std::fprintf(stderr, "rupomosaver: --idle needs a number of minutes above 0, at most %g (for example --idle 10)\n",
               kMaxMinutes);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3 || std::strcmp(argv[1], "--idle") != 0) return Usage();
  const std::uint32_t waitMs = WaitFromMinutes(argv[2]);
  if (waitMs == 0) return Usage();

  Run run;
  run.Loop = g_main_loop_new(nullptr, FALSE);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &Run::OnSignal, &run);
  // A display server or bus that hangs up is the session's end, seen by the
  // sources; a write on its socket must not end the watcher (and orphan its
  // saver) by SIGPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  const auto lost = [&run] { run.End(); };

  // The one place that picks the source: the compositor's idle protocol,
  // else GNOME's idle monitor (Mutter offers no protocol), else, with no
  // compositor at all, the X server's saver. XWayland's saver would see
  // only the input of X clients, so it is never taken on Wayland.
  std::unique_ptr<IdleSource> source;
  std::shared_ptr<GDBusConnection> sessionBus = OpenSessionBus();
  std::string missingWayland = "no Wayland compositor", missingX11;
  bool compositorAnswered = false;
  try {
    if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland != nullptr && wayland[0] != '\0')
      source = WaylandIdleSource::Connect(lost, missingWayland, compositorAnswered);
    if (!source) source = MutterIdleSource::Connect(sessionBus, lost);
    if (!source && !compositorAnswered) source = X11IdleSource::Connect(lost, missingX11);
  } catch (const XScreenSaverDaemonRuns&) {
    std::fprintf(stderr,
                 "rupomosaver: XScreenSaver already runs the savers on this display: pick RupomoSaver in "
                 "xscreensaver-settings instead of using --idle\n");
    return 1;
  }
  if (!source) {
    std::string what = missingWayland;
    if (!missingX11.empty()) what += ", " + missingX11;
    std::fprintf(stderr, "rupomosaver: no idle source in this session: %s, no GNOME idle monitor on the session bus\n",
                 what.c_str());
    return 1;
  }

  rupomo::platform::linuxdesktop::IdleWatcherLock lock;
  std::string why;
  if (!lock.TakeOver(why)) {
    std::fprintf(stderr, "rupomosaver: --idle cannot run: %s\n", why.c_str());
    return 1;
  }

  SaverChild child(SaverProgram());
  run.Saver = &child;
  WatchedSaver saver(child, run);
  DesktopChecks checks(sessionBus);
  // On X11 the watcher keeps the inhibitors that browsers and players ask
  // the session for, where no desktop keeps them.
  if (dynamic_cast<X11IdleSource*>(source.get()) != nullptr) checks.OfferScreenSaverService();
  IdleWatcher watcher(*source, checks, saver, waitMs);
  watcher.Start();
  std::fprintf(stderr, "rupomosaver: starting the saver after %.3g s without input (%s)\n", waitMs / 1000.0,
               source->Name().c_str());
  if (!run.Ending) g_main_loop_run(run.Loop);
  g_main_loop_unref(run.Loop);
  return 0;
}
