// The resident watcher of `rupomosaver --idle MINUTES`, apart from any
// system: it waits until its idle source says that the session has had no
// input for the wait, starts the saver, waits for it to end and waits again.
// It never starts a second saver, and starts none while the session is
// locked, another instance of the program runs, or an inhibitor holds the
// session awake. The sources, the checks and the saver's process are
// interfaces, so that a test drives the logic with fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rupomo::platform::idle {

// The session's idle notifications.
class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // What the watcher names on stderr ("ext-idle-notify", ...).
  virtual std::string Name() const = 0;
  // From now on calls onIdle once each time the session has gone without
  // input for waitMs (again only after input came in between).
  virtual void Start(std::uint32_t waitMs, std::function<void()> onIdle) = 0;
  // A full wait starts over from now: onIdle comes after waitMs more without
  // input, even if the session was idle longer already.
  virtual void Restart() = 0;
  // The watcher is about to start the saver.
  virtual void SaverStarting() {}
};

// What may hold a start back when the session turns idle.
class SessionChecks {
 public:
  virtual ~SessionChecks() = default;
  virtual bool Locked() = 0;            // the session's lock screen is up
  virtual bool OtherSaverRunning() = 0;  // an instance of the program runs
  virtual bool Inhibited() = 0;         // an idle inhibitor is held
  // Calls onEnded whenever an inhibition may have ended (Inhibited() tells).
  virtual void WatchInhibitors(std::function<void()> onEnded) = 0;
};

// The saver as a child process.
class SaverProcess {
 public:
  virtual ~SaverProcess() = default;
  // Starts it; onEnded comes when it has ended. False when it cannot start.
  virtual bool Start(std::function<void()> onEnded) = 0;
  virtual bool Running() const = 0;
  // Asks it to end (SIGTERM); onEnded follows.
  virtual void Stop() = 0;
};

class IdleWatcher {
 public:
  IdleWatcher(IdleSource& source, SessionChecks& checks, SaverProcess& saver, std::uint32_t waitMs);

  void Start();
  // The session went idle: the source's call, public for tests.
  void OnIdle();
  // An inhibitor may have been released.
  void OnInhibitionMayHaveEnded();

  bool HeldByInhibitor() const { return heldByInhibitor_; }
  int SaversStarted() const { return saversStarted_; }

 private:
  IdleSource& source_;
  SessionChecks& checks_;
  SaverProcess& saver_;
  std::uint32_t waitMs_;
  bool heldByInhibitor_ = false;  // idle came while inhibited: the wait starts over at release
  int saversStarted_ = 0;
};

// MINUTES of the command line (fractional, C locale) in milliseconds;
// 0 when it is not a number above 0 and at most kMaxMinutes.
std::uint32_t WaitFromMinutes(const std::string& minutes);
// X11 counts the server's saver timeout in seconds in 16 bits (32767 s).
constexpr double kMaxMinutes = 540;

}  // namespace rupomo::platform::idle
