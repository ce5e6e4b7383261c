// The program's bitmap resources, built into the Linux program and the
// headless renderer as bytes (the Windows build uses real resources).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rupomo::assets {

// The BMP file named like the resource ("RUPOMOSAVER", "EFFECT"); empty when
// there is none.
std::vector<std::uint8_t> EmbeddedBitmap(const std::string& name);

}  // namespace rupomo::assets
