// The desktop picture a screen-saver daemon hands to its hacks.
//
// XScreenSaver (6.06 on) copies the screen into a Pixmap before it blanks,
// and names it in the property _SCREENSAVER_SCREENSHOT (type PIXMAP, format
// 32, one item) of the window it gives a hack. The daemon owns the Pixmap:
// it is read, never freed or changed. Whether the user lets hacks show it is
// XScreenSaverSettings.h's question. Other daemons (xsecurelock) set no such
// property. Nothing here reads the screen.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "XConnection.h"
#include "platform/Platform.h"

namespace rupomo::platform::x11 {

// Reads the picture kept with window into dst, scaled to dst's size. False,
// dst untouched, when there is none or it cannot be read (the daemon freed
// it, it has another depth than the screen's).
bool ReadDaemonScreenshot(XConnection& connection, ::Window window, PixelBuffer dst);

// Scales a picture (width x height, rows top-down) to dst: each pixel of dst
// is the mean of the source pixels it covers when shrinking, the nearest one
// when growing.
void ScalePicture(const std::vector<std::uint32_t>& picture, int width, int height, PixelBuffer dst);

}  // namespace rupomo::platform::x11
