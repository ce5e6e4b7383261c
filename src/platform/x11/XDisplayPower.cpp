// The monitor's power through DPMS. See XDisplayPower.h.
#include "XDisplayPower.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace rupomo::platform::x11 {

// The level counts only while DPMS is enabled; DPMSModeOn is not dark.
bool MonitorDark(bool dpmsEnabled, std::uint16_t powerLevel) {
  if (!dpmsEnabled) return false;
  return powerLevel == DPMSModeStandby || powerLevel == DPMSModeSuspend || powerLevel == DPMSModeOff;
}

void XDisplayPower::Start() {
  // check_ doubles as the running flag, so a second Start adds no second timer.
  if (check_ != 0 || !x_.Usable()) return;
  int eventBase = 0;
  int errorBase = 0;
  if (DPMSQueryExtension(x_.Dpy(), &eventBase, &errorBase) == False) return;
  // The source holds a bare pointer, so it must be removed before this object goes.
  check_ = g_timeout_add_seconds(
      kCheckSeconds,
      [](gpointer self) -> gboolean {
        static_cast<XDisplayPower*>(self)->Check();
        return G_SOURCE_CONTINUE;
      },
      this);
  // The first timer call is kCheckSeconds away, so the state is read now.
  Check();
}

void XDisplayPower::Stop() {
  if (check_ != 0) g_source_remove(check_);
  check_ = 0;
  // Frame timers paused for a dark monitor would otherwise stay paused.
  SetDark(false);
}

void XDisplayPower::Check() {
  if (!x_.Usable()) return;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (DPMSInfo(x_.Dpy(), &level, &enabled) == 0) return;  // no answer: as before
  SetDark(MonitorDark(enabled != False, level));
}

void XDisplayPower::SetDark(bool dark) {
  // Repeated checks with the same answer do not reach the loop.
  if (dark == dark_) return;
  dark_ = dark;
  loop_.PauseFrameTimers(dark);
}

}  // namespace rupomo::platform::x11
