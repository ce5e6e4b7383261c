// UTF-8 <-> UTF-16 for the win32 backend: every text the program shows goes
// through the wide-character API, so the Japanese texts read the same on a
// system of any ANSI code page.
#include "Win32Api.h"

#include <climits>
#include <cwchar>

namespace rupomo::platform::win32 {

// Converts text in two calls each way: the first has no output buffer and only measures, the
// second fills a string of exactly that length. Lengths are passed explicitly, so no terminator is
// counted and embedded zeros survive. Empty input, input longer than an int can count and a failed
// measurement all give an empty string.
std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int inLength = static_cast<int>(text.size());
  const int outLength = MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, nullptr, 0);
  if (outLength <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(outLength), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, wide.data(), outLength);
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int inLength = static_cast<int>(text.size());
  const int outLength =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, nullptr, 0, nullptr, nullptr);
  if (outLength <= 0) return {};
  std::string utf8(static_cast<std::size_t>(outLength), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, utf8.data(), outLength, nullptr,
                      nullptr);
  return utf8;
}

std::string Utf8FromWide(const wchar_t* text) {
  return text == nullptr ? std::string() : Utf8FromWide(std::wstring(text));
}

std::string SystemErrorText(DWORD code) {
  if (code == ERROR_SUCCESS) return "the system gave no reason";
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so it must be released with LocalFree. Inserts stay unexpanded because no arguments
  // are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  LocalFree(buffer);
  // "Denied.\r\n" becomes "Denied."; a text of only such characters ends up empty and takes the
  // numeric fallback.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  if (text.empty()) return "system error " + std::to_string(code);
  return Utf8FromWide(text);
}

}  // namespace rupomo::platform::win32
