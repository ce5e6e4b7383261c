// GLib sources for the display connection, the timers and the signal pipe.
// See EventLoop.h.
#include "EventLoop.h"

#include <glib-unix.h>

#include <algorithm>

#include "TimerSchedule.h"

namespace rupomo::platform::linuxdesktop {
namespace {

struct ConnectionSource {
  GSource base;
  LoopConnection* connection;
  EventLoop* loop;
  gpointer fdTag;
  bool watched;       // the poll waits for the socket to be readable
  bool lossReported;  // ReportLost was called
};

constexpr GIOCondition kConnectionEvents = static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR);

// Whether the dispatch has something to do: the connection's work, reading
// the socket first when readSocket, or its loss, not reported yet.
bool ConnectionNeedsDispatch(ConnectionSource* self, bool readSocket) {
  if (self->connection->Lost()) return !self->lossReported;
  const bool work = readSocket ? self->connection->ReadAndCheckWork() : self->connection->FlushAndCheckWork();
  return work || self->connection->Lost();  // found lost just now
}

gboolean ConnectionPrepare(GSource* source, gint* timeout) {
  *timeout = -1;
  auto* self = reinterpret_cast<ConnectionSource*>(source);
  // Between the ticks of a frame timer the socket is not watched: the poll
  // still reports a hang-up, and the check reads the socket every pass.
  const bool watch = !self->loop->FrameTimerRunning();
  if (self->fdTag != nullptr && watch != self->watched) {
    self->watched = watch;
    g_source_modify_unix_fd(source, self->fdTag, watch ? kConnectionEvents : static_cast<GIOCondition>(0));
  }
  // Unwatched, what is queued already waits for the check of the next pass
  // too, instead of costing a pass of its own after each tick.
  const bool work = ConnectionNeedsDispatch(self, false);
  return work && self->watched;
}

gboolean ConnectionCheck(GSource* source) {
  auto* self = reinterpret_cast<ConnectionSource*>(source);
  bool readable = self->fdTag != nullptr && (!self->watched || g_source_query_unix_fd(source, self->fdTag) != 0);
  return ConnectionNeedsDispatch(self, readable);
}

gboolean ConnectionDispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<ConnectionSource*>(source);
  LoopConnection* connection = self->connection;
  if (!connection->Lost()) self->loop->Guard([connection] { connection->DispatchPending(); });
  if (connection->Lost() && !self->lossReported) {
    self->lossReported = true;
    // A dead socket stays readable; without this the loop would spin.
    if (self->fdTag != nullptr) g_source_remove_unix_fd(source, self->fdTag);
    self->fdTag = nullptr;
    // Last: the windows told may close; nothing here is touched after.
    self->loop->Guard([connection] { connection->ReportLost(); });
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs connectionSourceFuncs = {ConnectionPrepare, ConnectionCheck, ConnectionDispatch, nullptr, nullptr, nullptr};

}  // namespace

// A timer is a GLib source whose prepare and check compare its deadline on
// the monotonic clock with the loop's time. It sets no ready time: GLib
// wakes the whole loop every time a recursive source's ready time is set,
// which would cost an extra loop pass (and its polls) on every tick.
class LoopTimer final : public Timer {
 public:
  LoopTimer(EventLoop& loop, std::uint32_t milliseconds, std::function<void()> onTimer)
      : loop_(loop), onTimer_(std::make_shared<std::function<void()>>(std::move(onTimer))) {
    source_ = reinterpret_cast<Source*>(g_source_new(&funcs, sizeof(Source)));
    source_->owner = this;
    g_source_set_priority(&source_->base, G_PRIORITY_DEFAULT);
    // A tick may pump messages (ProcessMessages); further ticks may then
    // come in between, as timer messages do in a nested message loop.
    g_source_set_can_recurse(&source_->base, TRUE);
    g_source_attach(&source_->base, nullptr);
    SetInterval(milliseconds);
  }

  ~LoopTimer() override {
    if (interval_ != 0) --loop_.runningTimers_;
    if (IsFrameTimer(interval_)) --loop_.frameTimers_;
    source_->owner = nullptr;
    g_source_destroy(&source_->base);
    g_source_unref(&source_->base);
  }

  // Restarts the period from now, as setting a system timer again does. An
  // interval of 0 stops the timer. Only the loop's own thread calls this, so
  // the next loop pass sees the new deadline without a wake-up.
  void SetInterval(std::uint32_t milliseconds) override {
    const std::int64_t interval = static_cast<std::int64_t>(milliseconds) * 1000;
    if ((interval == 0) != (interval_ == 0)) loop_.runningTimers_ += interval == 0 ? -1 : 1;
    loop_.frameTimers_ += (IsFrameTimer(interval) ? 1 : 0) - (IsFrameTimer(interval_) ? 1 : 0);
    interval_ = interval;
    if (interval_ != 0) deadline_ = g_get_monotonic_time() + interval_;
  }

 private:
  struct Source {
    GSource base;
    LoopTimer* owner;
  };

  static bool IsFrameTimer(std::int64_t interval) {
    return interval != 0 && interval <= static_cast<std::int64_t>(EventLoop::kFrameTimerLimitMs) * 1000;
  }

  static gboolean Prepare(GSource* source, gint* timeout) {
    *timeout = -1;
    LoopTimer* self = reinterpret_cast<Source*>(source)->owner;
    if (self == nullptr || !self->Due()) return FALSE;
    const std::int64_t left = self->deadline_ - g_source_get_time(source);
    if (left <= 0) return TRUE;
    // Rounded up: the poll never ends before the deadline.
    *timeout = static_cast<gint>(std::min<std::int64_t>((left + 999) / 1000, G_MAXINT));
    return FALSE;
  }

  static gboolean Check(GSource* source) {
    LoopTimer* self = reinterpret_cast<Source*>(source)->owner;
    return self != nullptr && self->Due() && g_source_get_time(source) >= self->deadline_;
  }

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    LoopTimer* self = reinterpret_cast<Source*>(source)->owner;
    if (self == nullptr || !self->Due()) return G_SOURCE_CONTINUE;
    self->deadline_ = NextDeadline(self->deadline_, self->interval_, g_get_monotonic_time());
    // The callback may destroy this timer; it runs on its own copy.
    std::shared_ptr<std::function<void()>> callback = self->onTimer_;
    self->loop_.Guard([&callback] { (*callback)(); });
    return G_SOURCE_CONTINUE;
  }

  // Running, and not a frame timer while those are paused.
  bool Due() const { return interval_ != 0 && !(loop_.framesPaused_ && IsFrameTimer(interval_)); }

  static GSourceFuncs funcs;

  EventLoop& loop_;
  std::shared_ptr<std::function<void()>> onTimer_;
  Source* source_ = nullptr;
  std::int64_t interval_ = 0;  // microseconds
  std::int64_t deadline_ = 0;  // g_get_monotonic_time() units
};

GSourceFuncs LoopTimer::funcs = {LoopTimer::Prepare, LoopTimer::Check, LoopTimer::Dispatch, nullptr, nullptr, nullptr};

EventLoop::~EventLoop() {
  UnwatchConnection();
  if (fdWatch_ != 0) g_source_remove(fdWatch_);
}

bool EventLoop::Iterate(bool mayBlock) {
  bool dispatched = g_main_context_iteration(nullptr, mayBlock ? TRUE : FALSE) == TRUE;
  RethrowPending();
  return dispatched;
}

void EventLoop::RethrowPending() {
  if (!pending_) return;
  std::exception_ptr error = pending_;
  pending_ = nullptr;
  std::rethrow_exception(error);
}

void EventLoop::UnwatchConnection() {
  if (connectionSource_ == nullptr) return;
  g_source_destroy(connectionSource_);
  g_source_unref(connectionSource_);
  connectionSource_ = nullptr;
}

void EventLoop::WatchConnection(LoopConnection& connection) {
  if (connectionSource_ != nullptr) return;
  auto* source = reinterpret_cast<ConnectionSource*>(g_source_new(&connectionSourceFuncs, sizeof(ConnectionSource)));
  source->connection = &connection;
  source->loop = this;
  source->fdTag = g_source_add_unix_fd(&source->base, connection.Fd(), kConnectionEvents);
  source->watched = true;
  source->lossReported = false;
  // Input handlers may pump messages too (see LoopTimer).
  g_source_set_can_recurse(&source->base, TRUE);
  g_source_attach(&source->base, nullptr);
  connectionSource_ = &source->base;
}

void EventLoop::WatchFd(int fd, std::function<void()> onReadable) {
  if (fdWatch_ != 0 || fd < 0) return;
  onFdReadable_ = std::move(onReadable);
  fdWatch_ = g_unix_fd_add(
      fd, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        auto* loop = static_cast<EventLoop*>(self);
        loop->Guard(loop->onFdReadable_);
        return G_SOURCE_CONTINUE;
      },
      this);
}

std::unique_ptr<Timer> EventLoop::CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) {
  return std::make_unique<LoopTimer>(*this, milliseconds, std::move(onTimer));
}

}  // namespace rupomo::platform::linuxdesktop
