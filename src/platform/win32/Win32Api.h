// The Windows headers as the win32 backend uses them, and the small helpers
// every file of the backend shares: handle conversion and UTF-8 <-> UTF-16.
//
// The platform interface is included first on purpose: <windows.h> defines
// macros (CreateWindow, MessageBox, GetWindowLong, SetWindowLong,
// GetNextWindow) that would rename the interface's methods, so they are
// dropped here, and the backend calls the explicit W/A functions instead.
// The interface's values (ShowCommand, MessageBoxStyle, ...) are scoped
// names that carry the Win32 numbers, so no macro can touch them and the
// backend hands them to the system as they are.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef CreateWindow
#undef MessageBox
#undef GetWindowLong
#undef SetWindowLong
#undef GetNextWindow

namespace rupomo::platform::win32 {

// Window handles have 32 significant bits; the upper half of a 64-bit HWND
// is the sign extension of the lower. The saver keeps the lower half.
inline WndHandle ToWndHandle(HWND window) {
  const auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
  return static_cast<WndHandle>(bits);  // two's complement wrap, on purpose
}
inline HWND ToHwnd(WndHandle handle) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(handle));  // sign-extends
}

// Whether the user's interface language is Japanese: the program then shows
// its Japanese texts, in a font of the Japanese character set; any other
// language gets the English texts in the system's dialog font.
inline bool JapaneseUserInterface() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

// UTF-8 to UTF-16 and back. Invalid UTF-8 becomes U+FFFD, as the system's
// converter does it.
std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);
std::string Utf8FromWide(const wchar_t* text);

// The system's own words for an error code of GetLastError, without the
// line break it ends with.
std::string SystemErrorText(DWORD code);

}  // namespace rupomo::platform::win32
