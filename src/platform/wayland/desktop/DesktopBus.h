// A short conversation with the desktop over the session bus, for the one
// picture the saver takes at its start where the compositor offers clients
// no screen copy (DesktopCapture.h). It has a private connection and a main
// context of its own, so that nothing of it outlives the capture, and one
// deadline over everything; a termination signal (the signal pipe becoming
// readable) ends the wait at once. The bus is the one
// $DBUS_SESSION_BUS_ADDRESS names, else $XDG_RUNTIME_DIR/bus; no bus is
// ever started for it (GLib would autolaunch one through X11).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace rupomo::platform::wayland {

class DesktopBus {
 public:
  using Clock = std::chrono::steady_clock;

  struct Reply {
    GVariant* Body = nullptr;  // null on an error; owned by the bus
    GUnixFDList* Fds = nullptr;
    std::string ErrorName;  // the D-Bus error's name, "" on success
  };
  using ReplyHandler = std::function<void(const Reply&)>;

  // interruptFd: readable once the run is to end (-1: none).
  DesktopBus(int interruptFd, Clock::time_point deadline);
  ~DesktopBus();
  DesktopBus(const DesktopBus&) = delete;
  DesktopBus& operator=(const DesktopBus&) = delete;

  // Connects to the session bus; false when there is none or it does not
  // answer in time. meanwhile runs while the handshake is under way.
  bool Connect(const std::function<void()>& meanwhile = {});

  // The unique name owning a well-known name, "" when none does.
  std::string OwnerOf(const std::string& name);

  // A method call; onReply runs from WaitUntil. args is sunk when floating.
  void Call(const std::string& destination, const std::string& path, const std::string& interface,
            const std::string& method, GVariant* args, ReplyHandler onReply, GUnixFDList* fds = nullptr);
  // A call whose answer does not matter (sent at once).
  void Tell(const std::string& destination, const std::string& path, const std::string& interface,
            const std::string& method, GVariant* args);
  // Signals from that sender on that object (any, when path is ""); for the
  // bus's lifetime.
  void OnSignal(const std::string& sender, const std::string& path, const std::string& interface,
                const std::string& member, std::function<void(const std::string& path, GVariant* parameters)> onSignal);
  // Runs onReadable (from WaitUntil) whenever fd is readable or hung up,
  // until it returns false.
  void WatchFd(int fd, std::function<bool()> onReadable);

  // Dispatches until done() holds, the deadline passes or the run is to
  // end; returns done().
  bool WaitUntil(const std::function<bool()>& done);
  bool Interrupted() const { return interrupted_; }
  bool TimedOut() const { return timedOut_; }

 private:
  struct Pending;
  struct Subscription;
  struct FdWatch;
  static void OnCallDone(GObject* source, GAsyncResult* result, gpointer data);
  GSource* Attach(GSource* source, GSourceFunc callback, gpointer data);

  GMainContext* context_ = nullptr;
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::vector<GSource*> sources_;
  std::list<std::unique_ptr<Pending>> pending_;
  std::list<std::unique_ptr<Subscription>> subscriptions_;
  std::list<std::unique_ptr<FdWatch>> fdWatches_;
  bool interrupted_ = false;
  bool timedOut_ = false;
};

}  // namespace rupomo::platform::wayland
