// The Linux program's choice of display system (src/app/linux): which one,
// why, and whether the compositor is asked at all. The program's runs on
// each display are in tests/wayland (DisplayChoiceTest) and tests/x11.
#include <gtest/gtest.h>

#include <string>

#include "DisplayChoice.h"

namespace rupomo::app {
namespace {

constexpr const char* kMute = "the Wayland compositor on WAYLAND_DISPLAY=wayland-1 did not answer within 2000 ms";

struct Case {
  const char* name;
  bool hack;
  const char* waylandDisplay;  // "": unset or empty
  WaylandProbe probe;          // what the compositor answers, if asked
  bool asked;                  // whether it is asked
  DisplaySystem system;
  const char* reason;
};

TEST(ChooseDisplaySystem, PicksByModeEnvironmentAndAnswerAndSaysWhy) {
  const Case cases[] = {
      {"hack, though a compositor answers", true, "wayland-1", {WaylandAnswer::Usable, ""}, false,
       DisplaySystem::X11, "a hack draws into its screen-saver daemon's X window"},
      {"hack, beside a compositor that will not do", true, "wayland-1", {WaylandAnswer::Unusable, kMute}, false,
       DisplaySystem::X11, "a hack draws into its screen-saver daemon's X window"},
      {"no WAYLAND_DISPLAY", false, "", {WaylandAnswer::Usable, ""}, false, DisplaySystem::X11,
       "WAYLAND_DISPLAY is not set"},
      {"a compositor that answers", false, "wayland-1", {WaylandAnswer::Usable, ""}, true, DisplaySystem::Wayland,
       "the Wayland compositor on WAYLAND_DISPLAY=wayland-1 answers"},
      {"nothing listens (a stale socket, no socket)", false, "wayland-1", {WaylandAnswer::NobodyListens, ""}, true,
       DisplaySystem::X11, "nothing listens on WAYLAND_DISPLAY=wayland-1"},
      {"a compositor that does not answer: named, not passed over", false, "wayland-1",
       {WaylandAnswer::Unusable, kMute}, true, DisplaySystem::Neither, kMute},
      {"an unusable compositor without a word of why", false, "wayland-1", {WaylandAnswer::Unusable, ""}, true,
       DisplaySystem::Neither, "the Wayland compositor on WAYLAND_DISPLAY=wayland-1 cannot be used"},
  };
  for (const Case& c : cases) {
    int asked = 0;
    const DisplayChoice choice = ChooseDisplaySystem(c.hack, c.waylandDisplay, [&] {
      ++asked;
      return c.probe;
    });
    EXPECT_EQ(asked, c.asked ? 1 : 0) << c.name;
    EXPECT_EQ(choice.System, c.system) << c.name;
    EXPECT_EQ(choice.Reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace rupomo::app
