// The D-Bus side of the watcher, on GIO: GNOME's idle monitor as an idle
// source (Mutter's org.gnome.Mutter.IdleMonitor), and the checks made when
// the session turns idle: logind's LockedHint on the system bus,
// gnome-session's idle inhibitors (org.gnome.SessionManager), the
// org.freedesktop.ScreenSaver inhibitors the watcher serves on X11, and the
// program's own instance lock. The session bus is only the one the
// environment names ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus):
// the watcher never launches one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IdleWatcher.h"

typedef struct _GDBusConnection GDBusConnection;

namespace rupomo::platform::idle {

// A reference to the session bus, or null when there is none.
std::shared_ptr<GDBusConnection> OpenSessionBus();

class MutterIdleSource final : public IdleSource {
 public:
  // Null when nobody offers the idle monitor on the bus. onLost: the
  // monitor or the bus went away (the session ended).
  static std::unique_ptr<MutterIdleSource> Connect(std::shared_ptr<GDBusConnection> bus, std::function<void()> onLost);
  ~MutterIdleSource() override;

  std::string Name() const override { return "GNOME org.gnome.Mutter.IdleMonitor"; }
  void Start(std::uint32_t waitMs, std::function<void()> onIdle) override;
  void Restart() override;

 private:
  MutterIdleSource(std::shared_ptr<GDBusConnection> bus, std::function<void()> onLost);
  std::uint32_t AddWatch(const char* method, bool withInterval);
  void RemoveWatch(std::uint32_t& id);
  void OnWatchFired(std::uint32_t id);
  static void OnSignal(GDBusConnection*, const char*, const char*, const char*, const char*, void* parameters,
                       void* self);
  static void OnVanished(GDBusConnection*, const char*, void* self);
  static int OnRestartTimer(void* self);

  std::shared_ptr<GDBusConnection> bus_;
  std::function<void()> onLost_;
  std::function<void()> onIdle_;
  std::uint32_t waitMs_ = 0;
  std::uint32_t idleWatch_ = 0;
  std::uint32_t activeWatch_ = 0;  // while a restarted wait runs
  unsigned restartTimer_ = 0;
  unsigned subscription_ = 0;
  unsigned nameWatch_ = 0;
};

// org.freedesktop.ScreenSaver's inhibitors, served by the watcher itself on
// an X11 session where nobody offers the service (a desktop that offers it
// keeps its inhibitors to itself): browsers and video players call Inhibit
// there. A cookie goes with UnInhibit or when its holder leaves the bus.
class ScreenSaverService {
 public:
  // Null when the name is taken or there is no bus. onReleased: an
  // inhibitor went.
  static std::unique_ptr<ScreenSaverService> Offer(std::shared_ptr<GDBusConnection> bus,
                                                   std::function<void()> onReleased);
  ~ScreenSaverService();
  bool Inhibited() const { return !cookies_.empty(); }

  struct Cookie {
    std::uint32_t Id;
    std::string Holder;  // the caller's unique bus name
    unsigned Watch;      // its name watch
  };

 private:
  ScreenSaverService(std::shared_ptr<GDBusConnection> bus, std::function<void()> onReleased);
  static void OnCall(GDBusConnection*, const char* sender, const char*, const char*, const char* method,
                     void* parameters, void* invocation, void* self);
  static void OnHolderVanished(GDBusConnection*, const char* name, void* self);
  void Release(std::uint32_t id);

  std::shared_ptr<GDBusConnection> bus_;
  std::function<void()> onReleased_;
  std::vector<unsigned> objects_;
  unsigned owner_ = 0;
  std::uint32_t lastCookie_ = 0;
  std::vector<Cookie> cookies_;
};

// The checks on a real session.
class DesktopChecks final : public SessionChecks {
 public:
  explicit DesktopChecks(std::shared_ptr<GDBusConnection> sessionBus);
  ~DesktopChecks() override;
  // Serves org.freedesktop.ScreenSaver's inhibitors where nobody does (X11).
  void OfferScreenSaverService();

  bool Locked() override;
  bool OtherSaverRunning() override;
  bool Inhibited() override;
  void WatchInhibitors(std::function<void()> onEnded) override;

 private:
  static void OnInhibitorSignal(GDBusConnection*, const char*, const char*, const char*, const char*, void*, void* self);

  std::shared_ptr<GDBusConnection> sessionBus_;
  std::function<void()> onInhibitorsChanged_;
  unsigned subscription_ = 0;
  std::unique_ptr<ScreenSaverService> screenSaver_;
};

}  // namespace rupomo::platform::idle
