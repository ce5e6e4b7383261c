// The desktop's picture, output by output, taken once before the saver's
// surfaces are shown: through ext-image-copy-capture-v1 where the compositor
// offers it, else through wlr-screencopy (shared memory, without the
// pointer), else none (the saver then starts from black). Only outputs are
// ever captured, never another client's window.
#pragma once

#include <cstdint>
#include <vector>

#include "WaylandConnection.h"

namespace rupomo::platform::wayland {

struct OutputPicture {
  bool Taken = false;
  std::int32_t Width = 0;  // logical orientation, in the output's pixels
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Pixels;  // 0x00RRGGBB, rows top-down
};

// One picture per output of the connection, in the same order. Waits at most
// timeoutMilliseconds for the compositor; outputs not done by then stay not
// taken.
std::vector<OutputPicture> CaptureOutputs(WaylandConnection& connection, int timeoutMilliseconds = 2000);

// The picture of one output (an output that came while the saver runs).
OutputPicture CaptureOutput(WaylandConnection& connection, const Output& output, int timeoutMilliseconds = 2000);

}  // namespace rupomo::platform::wayland
