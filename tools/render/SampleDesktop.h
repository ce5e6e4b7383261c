// A made-up desktop to run the saver over when no picture is given:
// wallpaper, desktop icons, three application windows and a taskbar, all
// drawn in code and laid out in proportion to the size.
#pragma once

#include <cstdint>

#include "Image.h"

namespace rupomo::render {

Image DrawSampleDesktop(std::int32_t width, std::int32_t height);

}  // namespace rupomo::render
