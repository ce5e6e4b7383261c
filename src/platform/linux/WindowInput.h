// How a key, a button and pointer motion on a saver window become the
// owner's events, the same on X11 and Wayland. The keys are not named: the
// saver ends on any key and its handler reads no code, so a key is reported
// with virtual key 0.
#pragma once

#include <cstdint>

#include "WindowHost.h"
#include "platform/Platform.h"

namespace rupomo::platform::linuxdesktop {

struct WindowInput {
  enum class Kind { Key, Button, Motion };
  Kind What = Kind::Key;
  std::int32_t X = 0;  // a motion's place, in the frame's pixels
  std::int32_t Y = 0;
};

// What the host is told is in hand while the input's handler runs
// (WindowHost::HandlingInput): "a key", "a click", "a pointer motion".
const char* InputName(WindowInput::Kind kind);

// Tells the owner, with the input marked in hand while its handler runs.
// The handler may destroy the window: nothing of it is touched afterwards.
void ReportInput(WindowHost& host, WindowEvents& events, const WindowInput& input);

}  // namespace rupomo::platform::linuxdesktop
