// The Windows backend: process services, the application window, the desktop,
// timers and the message loop. Windows and controls are in Win32Window.cpp
// and Win32Controls.cpp.
#include "Win32Platform.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Dpi.h"
#include "Win32Window.h"
#include "platform/JapaneseTexts.h"

#include <shlobj.h>

namespace rupomo::platform::win32 {

namespace {

constexpr wchar_t kAppWindowClass[] = L"RupomoSaverApplication";
constexpr wchar_t kTimerSinkClass[] = L"RupomoSaverTimers";

// A BMP file header is 14 bytes, little-endian, before the bitmap's own
// header; resources keep only what follows it.
constexpr std::size_t kFileHeaderSize = 14;

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void WriteU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Where the pixels start behind the bitmap header and the colour table, or 0
// when the header is not one this code knows.
std::size_t PixelOffset(const std::uint8_t* dib, std::size_t size) {
  if (size < 12) return 0;
  const std::uint32_t headerSize = ReadU32(dib);
  if (headerSize == 12) {  // BITMAPCOREHEADER: 3-byte colour entries
    const std::uint16_t bits = ReadU16(dib + 10);
    const std::size_t colours = bits <= 8 ? (std::size_t{1} << bits) : 0;
    return 12 + colours * 3;
  }
  if (headerSize < 40 || headerSize > size) return 0;
  const std::uint16_t bits = ReadU16(dib + 14);
  const std::uint32_t compression = ReadU32(dib + 16);
  const std::uint32_t used = ReadU32(dib + 32);
  std::size_t colours = used;
  if (colours == 0 && bits <= 8) colours = std::size_t{1} << bits;
  std::size_t masks = 0;
  if (headerSize == 40 && compression == BI_BITFIELDS) masks = 12;
  if (headerSize == 40 && compression == 6 /* BI_ALPHABITFIELDS */) masks = 16;
  return headerSize + masks + colours * 4;
}

// The screen-capturing device context of GetDC. The desktop's context is the
// screen's, with the primary monitor's top-left at (0, 0), so the virtual
// screen's coordinates address every monitor.
class ScreenDeviceContext final : public DeviceContext {
 public:
  ScreenDeviceContext(HWND window, HDC dc) : window_(window), dc_(dc) {}
  ~ScreenDeviceContext() override { ::ReleaseDC(window_, dc_); }
  ScreenDeviceContext(const ScreenDeviceContext&) = delete;
  ScreenDeviceContext& operator=(const ScreenDeviceContext&) = delete;

  void CopyFromScreen(PixelBuffer dst, std::int32_t srcX, std::int32_t srcY) override {
    if (dst.Bits == nullptr || dst.Width <= 0 || dst.Height <= 0) return;
    for (std::int32_t y = 0; y < dst.Height; ++y)
      std::fill_n(dst.Bits + static_cast<std::ptrdiff_t>(y) * dst.Stride, dst.Width, 0u);
    // Only the part that lies on the screen (or in the window) is copied;
    // the rest stays black, whatever the driver would read there.
    RECT source{srcX, srcY, srcX + dst.Width, srcY + dst.Height};
    RECT available{};
    if (window_ == nullptr) {
      available.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
      available.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
      available.right = available.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
      available.bottom = available.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else {
      GetClientRect(window_, &available);
    }
    RECT part{};
    if (!IntersectRect(&part, &source, &available)) return;
    const int width = part.right - part.left;
    const int height = part.bottom - part.top;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows, like PixelBuffer
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section == nullptr || bits == nullptr) return;
    HDC memory = CreateCompatibleDC(dc_);
    if (memory == nullptr) {  // out of GDI objects: the picture stays black
      DeleteObject(section);
      return;
    }
    HGDIOBJ old = SelectObject(memory, section);
    ::BitBlt(memory, 0, 0, width, height, dc_, part.left, part.top, SRCCOPY);
    GdiFlush();
    const auto* from = static_cast<const std::uint32_t*>(bits);
    std::uint32_t* to = dst.Bits + static_cast<std::ptrdiff_t>(part.top - srcY) * dst.Stride +
                        (part.left - srcX);
    for (int y = 0; y < height; ++y) {
      // A 32-bit DIB is B, G, R, unused: the word 0x00RRGGBB once the unused
      // byte is cleared.
      std::transform(from, from + width, to, [](std::uint32_t p) { return p & 0x00FFFFFFu; });
      from += width;
      to += dst.Stride;
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(section);
  }

 private:
  HWND window_;
  HDC dc_;
};

class Win32Timer final : public Timer {
 public:
  Win32Timer(Win32Platform& platform, UINT_PTR id) : platform_(platform), id_(id) {}
  ~Win32Timer() override { platform_.DropTimer(id_); }
  Win32Timer(const Win32Timer&) = delete;
  Win32Timer& operator=(const Win32Timer&) = delete;
  void SetInterval(std::uint32_t milliseconds) override { platform_.ArmTimer(id_, milliseconds); }

 private:
  Win32Platform& platform_;
  UINT_PTR id_;
};

bool IsDesktop(HWND window) { return window == ::GetDesktopWindow(); }

}  // namespace

Win32Platform::Win32Platform(HINSTANCE instance) : instance_(instance) {}

Win32Platform::~Win32Platform() {
  if (timerSink_ != nullptr) DestroyWindow(timerSink_);
  if (appWindow_ != nullptr) DestroyWindow(appWindow_);
}

namespace {

// Wide-character calls that fill a buffer and return the length they need.
template <typename Fill>
std::wstring FilledString(Fill fill) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(std::max<std::size_t>(text.size() * 2, length + 1));  // cut off: a longer buffer
  }
}

}  // namespace

std::string Win32Platform::ExeName() {
  const std::wstring module = FilledString(
      [](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); });
  if (module.empty()) return {};
  // The system starts a saver by its short 8.3 name (RUPOMO~1.SCR), the
  // settings by its long one: the settings file is named after the long one
  // in both.
  const std::wstring longPath = FilledString([&module](wchar_t* buffer, DWORD size) {
    return GetLongPathNameW(module.c_str(), buffer, size);
  });
  return Utf8FromWide(longPath.empty() ? module : longPath);
}

bool Win32Platform::CreateInstanceMutex(const std::string& name) {
  // The handle is never closed: the mutex lives as long as the process.
  CreateMutexA(nullptr, FALSE, name.c_str());
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

MessageBoxResult Win32Platform::MessageBox(const std::string& text, const std::string& caption,
                                           MessageBoxStyle flags) {
  // Owned by our active window (the saver or the dialog) so that it stays
  // above it; with none, an ordinary top-level box with its own taskbar button.
  return static_cast<MessageBoxResult>(MessageBoxW(GetActiveWindow(), WideFromUtf8(text).c_str(),
                                                   WideFromUtf8(caption).c_str(),
                                                   static_cast<UINT>(flags)));
}

std::string Win32Platform::Translate(const std::string& english) {
  return JapaneseUserInterface() ? JapaneseText(english) : english;
}

std::vector<std::uint8_t> Win32Platform::BitmapResource(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  HRSRC found = FindResourceW(instance_, wideName.c_str(), MAKEINTRESOURCEW(2) /* RT_BITMAP */);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(instance_, found);
  const DWORD size = SizeofResource(instance_, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return {};
  const auto* dib = static_cast<const std::uint8_t*>(data);
  const std::size_t offset = PixelOffset(dib, size);
  if (offset == 0 || offset > size) return {};

  std::vector<std::uint8_t> file(kFileHeaderSize + size);
  file[0] = 'B';
  file[1] = 'M';
  WriteU32(&file[2], static_cast<std::uint32_t>(file.size()));
  WriteU32(&file[10], static_cast<std::uint32_t>(kFileHeaderSize + offset));
  std::memcpy(file.data() + kFileHeaderSize, dib, size);
  return file;
}

bool Win32Platform::FolderWritable(const std::string& folder) {
  // A file made and dropped at once: the folder's rights, read-only media
  // and the rights of this process (not elevated) all answer through it.
  std::wstring probe = WideFromUtf8(folder);
  if (!probe.empty() && probe.back() != L'\\' && probe.back() != L'/') probe += L'\\';
  probe += L"RupomoSaver-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::string Win32Platform::UserSettingsFile() {
  PWSTR roaming = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) || roaming == nullptr) {
    CoTaskMemFree(roaming);
    return {};
  }
  const std::string folder = Utf8FromWide(roaming);
  CoTaskMemFree(roaming);
  return folder + "\\RupomoSaver\\RupomoSaver.INI";
}

HWND Win32Platform::AppWindow() {
  if (appWindow_ != nullptr) return appWindow_;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = instance_;
  cls.hIcon = LoadIconW(instance_, L"MAINICON");
  cls.lpszClassName = kAppWindowClass;
  RegisterClassExW(&cls);
  // Like a class library's application window: a captioned popup of no size
  // that is never shown. It owns the forms, so they get no taskbar button
  // of their own unless they ask for one.
  appWindow_ = CreateWindowExW(0, kAppWindowClass, L"",
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                               nullptr, nullptr, instance_, nullptr);
  return appWindow_;
}

WndHandle Win32Platform::ApplicationHandle() { return ToWndHandle(AppWindow()); }

std::int32_t Win32Platform::GetWindowLong(WndHandle window, WindowLongIndex index) {
  return static_cast<std::int32_t>(GetWindowLongA(ToHwnd(window), static_cast<int>(index)));
}

void Win32Platform::SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) {
  SetWindowLongA(ToHwnd(window), static_cast<int>(index), static_cast<LONG>(value));
}

int Win32Platform::ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

WndHandle Win32Platform::GetDesktopWindow() { return ToWndHandle(::GetDesktopWindow()); }

bool Win32Platform::GetWindowRect(WndHandle window, ScreenRect& rect) {
  const HWND hwnd = ToHwnd(window);
  if (IsDesktop(hwnd)) {
    // The desktop window's own rectangle is the primary monitor only; the
    // saver is to cover every monitor, so it gets the virtual screen.
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    if (width > 0 && height > 0) {
      rect = {left, top, left + width, top + height};
      return true;
    }
  }
  RECT r{};
  if (!::GetWindowRect(hwnd, &r)) return false;
  rect = {r.left, r.top, r.right, r.bottom};
  return true;
}

std::unique_ptr<DeviceContext> Win32Platform::GetDC(WndHandle window) {
  // The desktop's picture is the whole screen: the screen's context covers
  // every monitor, the desktop window's may not.
  const HWND hwnd = IsDesktop(ToHwnd(window)) ? nullptr : ToHwnd(window);
  HDC dc = ::GetDC(hwnd);
  if (dc == nullptr) return nullptr;
  return std::make_unique<ScreenDeviceContext>(hwnd, dc);
}

WndHandle Win32Platform::GetTopWindow() { return ToWndHandle(::GetTopWindow(nullptr)); }

WndHandle Win32Platform::GetNextWindow(WndHandle window) {
  return ToWndHandle(::GetWindow(ToHwnd(window), GW_HWNDNEXT));
}

bool Win32Platform::IsWindowVisible(WndHandle window) {
  return ::IsWindowVisible(ToHwnd(window)) != FALSE;
}

bool Win32Platform::ShowWindow(WndHandle window, ShowCommand command) {
  return ::ShowWindow(ToHwnd(window), static_cast<int>(command)) != FALSE;
}

bool Win32Platform::CanPreviewIn(WndHandle window) {
  return window != 0 && ::IsWindow(ToHwnd(window)) != FALSE;
}

bool Win32Platform::GivenDesktopPicture(WndHandle, PixelBuffer dst) {
  if (dst.Bits == nullptr || dst.Width <= 0 || dst.Height <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return false;
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = dst.Width;
  info.bmiHeader.biHeight = -dst.Height;  // top-down rows, like PixelBuffer
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool taken = false;
  if (section != nullptr && bits != nullptr) {
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, section);
    // Every screen pixel counts towards the one it shrinks into.
    SetStretchBltMode(memory, HALFTONE);
    SetBrushOrgEx(memory, 0, 0, nullptr);
    taken = StretchBlt(memory, 0, 0, dst.Width, dst.Height, screen, left, top, width, height, SRCCOPY) != FALSE;
    GdiFlush();
    if (taken) {
      const auto* from = static_cast<const std::uint32_t*>(bits);
      for (std::int32_t y = 0; y < dst.Height; ++y) {
        std::transform(from, from + dst.Width, dst.Bits + static_cast<std::ptrdiff_t>(y) * dst.Stride,
                       [](std::uint32_t p) { return p & 0x00FFFFFFu; });
        from += dst.Width;
      }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  if (section != nullptr) DeleteObject(section);
  ::ReleaseDC(nullptr, screen);
  return taken;
}

std::int32_t Win32Platform::DisplayScale() {
  // The primary monitor is the one whose top-left corner is at (0, 0).
  return ScaleForDpi(DpiAtPoint({0, 0}));
}

std::unique_ptr<Window> Win32Platform::CreateWindow(const WindowSpec& spec, WindowEvents& events) {
  return std::make_unique<Win32Window>(*this, spec, events);
}

std::unique_ptr<Timer> Win32Platform::CreateTimer(std::uint32_t milliseconds,
                                                  std::function<void()> onTimer) {
  if (timerSink_ == nullptr) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = TimerSinkProc;
    cls.hInstance = instance_;
    cls.lpszClassName = kTimerSinkClass;
    RegisterClassExW(&cls);
    // A message-only window: it receives the WM_TIMER messages and never
    // appears among the top-level windows that the saver walks.
    timerSink_ = CreateWindowExW(0, kTimerSinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 instance_, this);
  }
  const UINT_PTR id = nextTimerId_++;
  timers_[id] = std::make_shared<std::function<void()>>(std::move(onTimer));
  auto timer = std::make_unique<Win32Timer>(*this, id);
  ArmTimer(id, milliseconds);
  return timer;
}

void Win32Platform::ArmTimer(UINT_PTR id, std::uint32_t milliseconds) {
  if (timerSink_ == nullptr) return;
  if (milliseconds == 0) {
    KillTimer(timerSink_, id);  // an interval of 0 disables a timer
    runningTimers_.erase(id);
    return;
  }
  SetTimer(timerSink_, id, milliseconds, nullptr);
  runningTimers_.insert(id);
}

void Win32Platform::DropTimer(UINT_PTR id) {
  if (timerSink_ != nullptr) KillTimer(timerSink_, id);
  timers_.erase(id);
  runningTimers_.erase(id);
}

LRESULT CALLBACK Win32Platform::TimerSinkProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_TIMER) {
    auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      self->OnTimer(static_cast<UINT_PTR>(wParam));
      return 0;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32Platform::OnTimer(UINT_PTR id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  // Held here so that the callback may destroy its own timer.
  const std::shared_ptr<std::function<void()>> callback = found->second;
  try {
    (*callback)();
  } catch (...) {
    KeepCallbackError(std::current_exception());
  }
}

void Win32Platform::KeepCallbackError(std::exception_ptr error) noexcept {
  if (!keptError_) keptError_ = std::move(error);
}

void Win32Platform::RaiseKeptError() {
  if (keptError_) std::rethrow_exception(std::exchange(keptError_, nullptr));
}

// A stopped timer (interval 0) brings nothing.
bool Win32Platform::NothingCanArrive() const { return openWindows_ == 0 && runningTimers_.empty(); }

void Win32Platform::Dispatch(MSG& message) {
  // Keyboard navigation of a dialog: Tab, arrows, mnemonics. Its mapping of
  // Enter and Escape to IDOK and IDCANCEL reaches the dialog's window
  // procedure, which presses nothing for them.
  const HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && Win32Window::IsDialogWindow(root) && IsDialogMessageW(root, &message))
    return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void Win32Platform::RunMessageLoop(const std::function<bool()>& terminated) {
  RaiseKeptError();
  while (!terminated()) {
    if (NothingCanArrive()) return;
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));  // for any outer loop
      return;
    }
    if (got == -1) return;
    Dispatch(message);
    RaiseKeptError();
  }
}

void Win32Platform::ProcessMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    Dispatch(message);
    RaiseKeptError();
  }
  RaiseKeptError();
}

}  // namespace rupomo::platform::win32
