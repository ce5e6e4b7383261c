// The keys the saver names to its owner, from the evdev codes a Wayland
// keyboard sends.
#pragma once

#include <cstdint>

namespace rupomo::platform::wayland {

// A virtual-key code (Win32 numbering) for an evdev key code; 0 for none.
std::uint16_t VirtualKeyOfEvdev(std::uint32_t key);

}  // namespace rupomo::platform::wayland
