// The Linux program's choice of display system. See DisplayChoice.h.
#include "DisplayChoice.h"

namespace rupomo::app {

// Runs the tests that need no compositor first, so a hack or an empty waylandDisplay returns X11
// without calling askWayland, and otherwise turns the probe's answer into a system and a reason.
DisplayChoice ChooseDisplaySystem(bool hack, const std::string& waylandDisplay,
                                  const std::function<WaylandProbe()>& askWayland) {
  if (hack) return {DisplaySystem::X11, "a hack draws into its screen-saver daemon's X window"};
  if (waylandDisplay.empty()) return {DisplaySystem::X11, "WAYLAND_DISPLAY is not set"};
  const WaylandProbe probe = askWayland();
  switch (probe.Answer) {
    case WaylandAnswer::Usable:
      return {DisplaySystem::Wayland, "the Wayland compositor on WAYLAND_DISPLAY=" + waylandDisplay + " answers"};
    case WaylandAnswer::Unusable:
      // The probe's own explanation wins; the general sentence below serves only when Problem is
      // empty.
      if (!probe.Problem.empty()) return {DisplaySystem::Neither, probe.Problem};
      return {DisplaySystem::Neither, "the Wayland compositor on WAYLAND_DISPLAY=" + waylandDisplay + " cannot be used"};
    // Leaves the switch for the X11 fallback below.
    case WaylandAnswer::NobodyListens:
      break;
  }
  return {DisplaySystem::X11, "nothing listens on WAYLAND_DISPLAY=" + waylandDisplay};
}

}  // namespace rupomo::app
