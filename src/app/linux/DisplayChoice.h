// Which display system the Linux program runs on, and why: decided once, at
// start, from the mode, $WAYLAND_DISPLAY and what the compositor there
// answered. The decision itself touches nothing: the caller passes the
// probe of the compositor, which it makes and keeps.
#pragma once

#include <functional>
#include <string>

namespace rupomo::app {

enum class DisplaySystem {
  Wayland,
  X11,      // also when no display is named: X11 says so when a window is needed
  Neither,  // a compositor that answers but will not do: named, not passed over
};

// What the compositor on $WAYLAND_DISPLAY answered.
enum class WaylandAnswer { NobodyListens, Usable, Unusable };
struct WaylandProbe {
  WaylandAnswer Answer = WaylandAnswer::NobodyListens;
  std::string Problem;  // why Unusable, in a few words
};

struct DisplayChoice {
  DisplaySystem System = DisplaySystem::X11;
  std::string Reason;  // one line, for the user
};

// hack: a hack mode (-root, --root, --window-id), which draws into a
// screen-saver daemon's X window. waylandDisplay: $WAYLAND_DISPLAY, "" when
// unset. askWayland is called at most once, and only when the choice
// depends on the compositor.
DisplayChoice ChooseDisplaySystem(bool hack, const std::string& waylandDisplay,
                                  const std::function<WaylandProbe()>& askWayland);

}  // namespace rupomo::app
