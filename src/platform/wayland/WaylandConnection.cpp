// See WaylandConnection.h.
#include "WaylandConnection.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rupomo::platform::wayland {

// Connects to the compositor, probes it within a time limit, then moves events between its socket
// and the rest of the backend. Registry events are routed by interface name to the outputs, the
// seat or the other globals. Waits pump the socket in DispatchUntil, while the loop's hooks check
// for work without blocking and dispatch it in DispatchPending. A failed read, dispatch or flush
// sets lost_, after which these paths leave the socket alone. On destruction the proxies go before
// the display they belong to, and the flush sends their last requests.
WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  seat_.reset();
  outputs_.reset();
  globals_.reset();
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (!lost_) wl_display_flush(display_);
  wl_display_disconnect(display_);
}

WaylandConnection::OpenResult WaylandConnection::Open(Probe probe, int timeoutMilliseconds) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') return OpenResult::NobodyListens;
  // Fails at once when no socket is there or nobody listens on it.
  display_ = wl_display_connect(nullptr);
  if (display_ == nullptr) return OpenResult::NobodyListens;
  if (probe == Probe::Connect) return OpenResult::Usable;
  const std::string compositor = std::string("the Wayland compositor on WAYLAND_DISPLAY=") + name;
  if (probe == Probe::Answer) {
    if (Roundtrip(timeoutMilliseconds)) return OpenResult::Usable;
    problem_ = lost_ ? compositor + " closed the connection"
                     : compositor + " did not answer within " + std::to_string(timeoutMilliseconds) + " ms";
    return OpenResult::Unusable;
  }
  // libwayland keeps the pointer to the listener rather than a copy, hence static.
  static const wl_registry_listener registryListener = {OnGlobal, OnGlobalRemove};
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &registryListener, this);
  // The globals, then what the outputs tell about themselves.
  const auto start = std::chrono::steady_clock::now();
  // Both round trips share one budget: of 2000 ms, a first trip that took 1500 leaves 500 for the
  // second. The clamp keeps an overrun from going negative.
  auto left = [&] {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return std::max<int>(0, timeoutMilliseconds - static_cast<int>(spent));
  };
  // The handlers bind globals while the first trip is being dispatched, so those requests are sent
  // after its sync and its answer does not cover them. The second trip does, and brings the first
  // events of the new proxies.
  if (!Roundtrip(left()) || !Roundtrip(left())) {
    problem_ = lost_ ? compositor + " closed the connection"
                     : compositor + " did not answer within " + std::to_string(timeoutMilliseconds) + " ms";
    return OpenResult::Unusable;
  }
  std::vector<std::string> missing;
  if (Compositor() == nullptr) missing.push_back("wl_compositor version 4");
  if (Shm() == nullptr) missing.push_back("wl_shm");
  if (Outputs().empty()) missing.push_back("wl_output");
  // Either shell is enough; only the lack of both counts as missing.
  if (LayerShell() == nullptr && WmBase() == nullptr) missing.push_back("shell (wlr-layer-shell or xdg-shell)");
  if (missing.empty()) return OpenResult::Usable;
  problem_ = compositor + " offers no ";
  // With wl_shm and wl_output missing, the text ends "offers no wl_shm, no wl_output".
  for (std::size_t i = 0; i < missing.size(); ++i) problem_ += (i == 0 ? "" : ", no ") + missing[i];
  return OpenResult::Unusable;
}

void WaylandConnection::OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                 std::uint32_t version) {
  auto* self = static_cast<WaylandConnection*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    self->outputs_->Add(registry, name, version);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0) {
    self->seat_->Bind(registry, name, version);
  } else if (self->globals_->Take(registry, name, interface, version)) {
    // An output may be announced before xdg-output's manager, so the outputs are offered the
    // manager after each global taken; DescribeWith ignores null and one it already has.
    self->outputs_->DescribeWith(self->globals_->XdgOutputs());
  }
}

void WaylandConnection::OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  static_cast<WaylandConnection*>(data)->outputs_->MarkGone(name);
}

bool WaylandConnection::Roundtrip(int timeoutMilliseconds) {
  if (lost_ || display_ == nullptr) return false;
  bool answered = false;
  wl_callback* callback = wl_display_sync(display_);
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &answered);
  const bool done = DispatchUntil([&answered] { return answered; }, timeoutMilliseconds);
  // Destroyed even when no answer came: the listener's data points at the local variable answered,
  // and a late event would write to a dead stack frame.
  wl_callback_destroy(callback);
  return done;
}

// A compositor that stops answering must not hold the program: every wait
// for it has a deadline.
bool WaylandConnection::DispatchUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  while (!lost_) {
    // Queued events are dispatched before done() is asked, so a condition they fulfil ends the
    // wait without touching the socket, even with a timeout of 0.
    if (wl_display_dispatch_pending(display_) < 0) {
      MarkLost();
      break;
    }
    if (done()) return true;
    // Requests still in the client's buffer must go out before the poll, or the compositor would
    // never see what it is expected to answer.
    Flush();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || lost_) break;
    // Nonzero means events are already queued, so the next turn dispatches them instead of
    // sleeping. Once this succeeds, each path must either read or cancel, or other readers of the
    // display would block.
    if (wl_display_prepare_read(display_) != 0) continue;
    // A caught termination signal stays in its pipe for the loop to read.
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {interruptFd_, POLLIN, 0}};
    const int ready = poll(fds, interruptFd_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready > 0 && (fds[1].revents & POLLIN) != 0 && interruptFd_ >= 0) {
      wl_display_cancel_read(display_);
      break;
    }
    // A timeout or an interrupted poll lands here too; the next turn works out the time left and
    // decides whether to stop.
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      wl_display_cancel_read(display_);
      continue;
    }
    // Reading only queues the events; their handlers run in the dispatch at the top of the next
    // turn.
    if (wl_display_read_events(display_) < 0) MarkLost();
  }
  return done();
}

void WaylandConnection::Flush() {
  if (lost_ || display_ == nullptr) return;
  // EAGAIN means the socket is full: the rest stays buffered for a later flush, and the connection
  // is not lost.
  if (wl_display_flush(display_) < 0 && errno != EAGAIN) MarkLost();
}

int WaylandConnection::Fd() const { return display_ != nullptr ? wl_display_get_fd(display_) : -1; }

// Inside a dispatch the loop is a nested one.
bool WaylandConnection::TargetHasWork() const {
  InputTarget* target = seat_->Target();
  return target != nullptr && target->HasPending(g_main_depth() > 0);
}

bool WaylandConnection::FlushAndCheckWork() {
  if (display_ == nullptr || lost_) return false;
  if (TargetHasWork()) return true;
  // Events already queued are work.
  if (wl_display_prepare_read(display_) != 0) return true;
  // The prepare only served to see whether the queue was empty, so the read it announced is
  // withdrawn.
  wl_display_cancel_read(display_);
  Flush();
  return false;
}

bool WaylandConnection::ReadAndCheckWork() {
  if (display_ == nullptr || lost_) return false;
  if (TargetHasWork()) return true;
  if (wl_display_prepare_read(display_) != 0) return true;
  // The read does not wait: a socket that holds nothing reads as no events.
  if (wl_display_read_events(display_) < 0) {
    MarkLost();
    return false;
  }
  // Preparing again tells whether the read queued anything: it fails when events now wait to be
  // dispatched.
  if (wl_display_prepare_read(display_) != 0) return true;
  wl_display_cancel_read(display_);
  return false;
}

void WaylandConnection::DispatchPending() {
  if (display_ == nullptr || lost_) return;
  if (wl_display_dispatch_pending(display_) < 0) MarkLost();
  // Called from the loop's dispatch: deeper than one, the loop is nested.
  InputTarget* target = seat_->Target();
  // The events come first because their handlers may record work for the target, which is then
  // delivered in the same pass. The dispatch calling this counts as depth 1, so depth 2 means a
  // nested loop; TargetHasWork compares with 0 because it is asked outside that dispatch.
  if (!lost_ && target != nullptr) target->Deliver(g_main_depth() > 1);
  Flush();
}

void WaylandConnection::ReportLost() {
  if (InputTarget* target = seat_->Target()) target->ConnectionLost();
}

void WaylandConnection::MarkLost() { lost_ = true; }

}  // namespace rupomo::platform::wayland
