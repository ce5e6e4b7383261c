// The loop's part in losing a display connection, the same for X11 and
// Wayland: what was read before the loss is dispatched first, the windows
// are told once, and the dead socket no longer wakes the loop, whether the
// loop waits on the socket or reads it each pass of a frame timer. A pipe
// stands in for the socket: a byte is an event, the writer's close the
// server hanging up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "EventLoop.h"

namespace rupomo::platform::linuxdesktop {
namespace {

class PipeConnection final : public LoopConnection {
 public:
  PipeConnection() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    reader_ = ends[0];
    writer_ = ends[1];
  }
  ~PipeConnection() {
    close(reader_);
    HangUp();
  }
  void Send(char event) { ASSERT_EQ(write(writer_, &event, 1), 1); }
  void HangUp() {
    if (writer_ >= 0) close(writer_);
    writer_ = -1;
  }

  int Fd() const override { return reader_; }
  bool FlushAndCheckWork() override { return !queued_.empty(); }
  bool ReadAndCheckWork() override {
    char events[16];
    const ssize_t got = read(reader_, events, sizeof events);
    if (got == 0) lost_ = true;  // the writer is gone
    if (got > 0) queued_.append(events, static_cast<std::size_t>(got));
    return !queued_.empty();
  }
  void DispatchPending() override {
    for (char event : queued_) Log.push_back(std::string("event ") + event);
    queued_.clear();
  }
  bool Lost() const override { return lost_; }
  void ReportLost() override { Log.push_back("lost"); }

  std::vector<std::string> Log;

 private:
  int reader_ = -1;
  int writer_ = -1;
  std::string queued_;
  bool lost_ = false;
};

// Passes of the loop that do not wait, until one dispatches nothing.
void DispatchWhatIsReady(EventLoop& loop) {
  for (int passes = 0; passes < 100 && loop.Iterate(false); ++passes) {
  }
}

// Passes of the loop that may wait, until a timer of this long fires: two or
// three when nothing else wakes it.
int WakeUpsWithin(EventLoop& loop, std::uint32_t milliseconds) {
  bool fired = false;
  std::unique_ptr<Timer> stop = loop.CreateTimer(milliseconds, [&fired] { fired = true; });
  int passes = 0;
  while (!fired && passes < 1000) {
    loop.Iterate(true);
    ++passes;
  }
  return passes;
}

TEST(ConnectionLoss, EventsBeforeTheLossThenOneReportAndTheDeadSocketWakesNothing) {
  for (const bool frameTimer : {false, true}) {
    SCOPED_TRACE(frameTimer ? "the socket read each pass of a frame timer" : "the loop waiting on the socket");
    EventLoop loop;
    PipeConnection connection;
    loop.WatchConnection(connection);
    std::unique_ptr<Timer> frames;
    if (frameTimer) frames = loop.CreateTimer(EventLoop::kFrameTimerLimitMs, [] {});
    connection.Send('a');
    connection.Send('b');
    connection.HangUp();
    DispatchWhatIsReady(loop);
    EXPECT_EQ(connection.Log, (std::vector<std::string>{"event a", "event b", "lost"}));
    EXPECT_LE(WakeUpsWithin(loop, EventLoop::kFrameTimerLimitMs + 20), 5) << "the dead socket wakes the loop";
    EXPECT_EQ(connection.Log.size(), 3u) << "told more than once";
    loop.UnwatchConnection();
  }
}

}  // namespace
}  // namespace rupomo::platform::linuxdesktop
