// Pixels per inch of monitors and windows, for the dialog's layout, which is
// given in pixels at 96 DPI. The process is per-monitor DPI aware (see the
// manifest); the newer calls are looked up at run time so that the program
// still starts on systems without them.
#pragma once

#include "Win32Api.h"

namespace rupomo::platform::win32 {

constexpr UINT kDesignDpi = 96;

// The DPI of the monitor a window is on (of the screen, where the system
// cannot tell).
UINT DpiOfWindow(HWND window);
// The DPI of the monitor that holds a point of the screen.
UINT DpiAtPoint(POINT point);
// The outer rectangle of a window whose client area is `rect`.
void OuterRectForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);

inline int ScaleToDpi(int value, UINT dpi) {
  return MulDiv(value, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

}  // namespace rupomo::platform::win32
