// The one message loop of the Linux backends: GLib's default main context,
// which GTK's dialogs already use, with the backend's display connection
// (Xlib or Wayland), our timers and the termination-signal pipe attached to
// it. A callback that throws does not
// unwind through GLib's C frames: the error is kept and rethrown from
// Iterate() once the dispatch is over.
#pragma once

#include <glib.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "platform/Platform.h"

namespace rupomo::platform::linuxdesktop {

// A display connection the loop reads: its socket, whether it has work for
// DispatchPending, and whether it is lost for good. While a frame timer
// runs, the socket goes unwatched and is read once each pass of the loop, so
// what the server sends between ticks (the word that a frame was read,
// input) waits for the next tick instead of waking the process:
// ReadAndCheckWork must cope with a socket that holds nothing.
//
// A lost connection is reported by the loop, once: it stops watching the
// socket (a dead one stays readable) and calls ReportLost from its dispatch.
class LoopConnection {
 public:
  virtual int Fd() const = 0;
  // Before the loop sleeps: sends what is buffered and says whether work is
  // queued already. Reads nothing.
  virtual bool FlushAndCheckWork() = 0;
  // Reads what the socket holds, without waiting, and says whether work
  // waits.
  virtual bool ReadAndCheckWork() = 0;
  virtual void DispatchPending() = 0;
  virtual bool Lost() const = 0;
  // Tells the windows on the connection that it is gone.
  virtual void ReportLost() = 0;

 protected:
  ~LoopConnection() = default;
};

class EventLoop {
 public:
  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;
  ~EventLoop();

  // Dispatches what is ready, waiting for something first when mayBlock.
  // Returns whether anything was dispatched; rethrows a callback's error.
  bool Iterate(bool mayBlock);

  // Runs a callback from C code, keeping its error for Iterate.
  template <class Callback>
  void Guard(Callback&& callback) {
    try {
      callback();
    } catch (...) {
      if (!pending_) pending_ = std::current_exception();
    }
  }
  void RethrowPending();

  void WatchConnection(LoopConnection& connection);
  void UnwatchConnection();
  void WatchFd(int fd, std::function<void()> onReadable);

  std::unique_ptr<Timer> CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer);
  // Timers that will fire: a stopped one (interval 0) is not counted.
  int RunningTimerCount() const { return runningTimers_; }
  // Whether a running timer is a frame timer (see kFrameTimerLimitMs) that
  // is not paused.
  bool FrameTimerRunning() const { return frameTimers_ > 0 && !framesPaused_; }

  // While nobody can see the windows, a backend pauses the frame timers:
  // they do not fire and the connection is watched again, so the process
  // sleeps until the server sends something. Resumed, a frame timer that
  // was due fires at once, then keeps its schedule (TimerSchedule.h).
  // Slower timers are not paused.
  void PauseFrameTimers(bool paused) { framesPaused_ = paused; }
  bool FrameTimersPaused() const { return framesPaused_; }

  // A running timer of at most this period counts as a frame timer (see
  // LoopConnection): input then waits at most this long.
  static constexpr std::uint32_t kFrameTimerLimitMs = 100;

 private:
  friend class LoopTimer;
  std::exception_ptr pending_;
  GSource* connectionSource_ = nullptr;
  guint fdWatch_ = 0;
  std::function<void()> onFdReadable_;
  int runningTimers_ = 0;
  int frameTimers_ = 0;  // running timers of at most kFrameTimerLimitMs
  bool framesPaused_ = false;
};

}  // namespace rupomo::platform::linuxdesktop
