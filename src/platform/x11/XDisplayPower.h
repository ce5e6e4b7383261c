// The monitor's power as the X server's DPMS extension reports it, for the
// saver's own window: while the monitor is powered down (standby, suspend or
// off, with DPMS enabled) nobody sees the saver, so the loop's frame timers
// pause and the run waits where it stopped; lit again, they resume.
// DPMS 1.2 defines an event for a change of level, but libXext 1.3.4 and
// libxcb-dpms 1.15 have no request to select it: the server is asked once a
// second instead (a round trip), by a GLib seconds timer, which the pause
// does not stop. A server without DPMS (Xvfb, Xephyr, Xwayland) is never
// asked.
// It does not turn the monitor off itself, nor follow the hack modes, whose
// daemon blanks the screen on its own.
#pragma once

#include <glib.h>

#include <cstdint>

#include "EventLoop.h"
#include "XConnection.h"

namespace rupomo::platform::x11 {

// Whether a DPMS state leaves the monitor dark: DPMS enabled and the power
// level standby, suspend or off (DPMSInfo's answer).
bool MonitorDark(bool dpmsEnabled, std::uint16_t powerLevel);

class XDisplayPower {
 public:
  XDisplayPower(XConnection& x, linuxdesktop::EventLoop& loop) : x_(x), loop_(loop) {}
  ~XDisplayPower() { Stop(); }
  XDisplayPower(const XDisplayPower&) = delete;
  XDisplayPower& operator=(const XDisplayPower&) = delete;

  // Asks now, and every second until Stop, where the server has DPMS.
  void Start();
  // Stops asking; the frame timers run again.
  void Stop();

 private:
  static constexpr guint kCheckSeconds = 1;
  void Check();
  void SetDark(bool dark);

  XConnection& x_;
  linuxdesktop::EventLoop& loop_;
  guint check_ = 0;  // the GLib source of Check
  bool dark_ = false;
};

}  // namespace rupomo::platform::x11
