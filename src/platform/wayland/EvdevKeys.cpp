// See EvdevKeys.h.
#include "EvdevKeys.h"

namespace rupomo::platform::wayland {

std::uint16_t VirtualKeyOfEvdev(std::uint32_t key) {
  // The keys a user is likely to press; the saver ends on any key.
  switch (key) {
    case 1: return 0x1B;   // Escape
    case 14: return 0x08;  // Backspace
    case 15: return 0x09;  // Tab
    case 28: return 0x0D;  // Enter
    case 57: return 0x20;  // Space
    case 42: case 54: return 0x10;  // Shift
    case 29: case 97: return 0x11;  // Control
    case 56: case 100: return 0x12;  // Alt
    default: return 0;
  }
}

}  // namespace rupomo::platform::wayland
