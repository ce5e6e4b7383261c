// A small Win32 program that the Windows tests run under Wine beside
// RupomoSaver.scr. It uses the system's own functions, not the program's,
// so it can check what the program did from the outside:
//   acp                          the ANSI code page
//   ini-read PATH                the two settings as GetPrivateProfileIntA reads them
//   ini-write PATH INTERVAL FREQ the two settings written by WritePrivateProfileStringA
//   pattern                      covers the screen with a test picture; once the
//                                saver's window shows, paints it inverted
//   dialog [SECONDS]             the settings dialog and its controls, one per line
//   msgbox CAPTION [SECONDS]     a message box and its controls, one per line
//   windows                      the visible top-level windows
//   short-path PATH              the 8.3 form of a path (GetShortPathNameW)
//   long-path PATH               the long form of a path (GetLongPathNameW)
//   names PATH                   the name a program file gives in this user's
//                                language: its string 1 (LoadStringW), then the
//                                version block that GetFileVersionInfoW finds,
//                                its language and its values, one a line
//   reg-read KEY NAME            a registry value as text (HKCU\... or HKLM\...,
//                                64-bit view); exit 1 when it is not there
//   owner                        a plain top-level window for the settings to
//                                belong to; prints its handle in decimal, runs
//                                until ended
//   enabled HWND                 1 when the window takes input, 0 when disabled
//   preview                      covers the screen with blocks of colour and puts a
//                                152 x 112 window at (320, 240) over them, as the
//                                settings' preview; prints "preview <window>" once
//                                shown. Lines on standard input: "children" lists
//                                that window's child windows, then "end"; "destroy"
//                                destroys it and prints "destroyed"
//   refuse-windows               until a line comes on standard input, the system
//                                refuses to make the saver's window in any process
//                                (RefuseWindows.dll); prints "refusing" once set
//   serve                        answers the questions above that look and end
//                                (acp to enabled, but owner), one a line on standard
//                                input with its words separated by tabs, each answer
//                                followed by the line "\x04 <exit status>": a test
//                                asks many, and a Wine process started for each
//                                costs far more than the answer
// Texts are printed in UTF-8; rectangles are left,top,right,bottom.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "ルポモセーバーの情報", "INTERVAL", "出現頻度" in code page 932, as the
// settings file keeps them.
const char kSection[] =
    "\x83\x8B\x83\x7C\x83\x82\x83\x5A\x81\x5B\x83\x6F\x81\x5B\x82\xCC\x8F\xEE\x95\xF1";
const char kInterval[] = "INTERVAL";
const char kFrequency[] = "\x8F\x6F\x8C\xBB\x95\x70\x93\x78";

// The settings dialog's class: its caption follows the user's language.
const char kDialogClass[] = "RupomoSaverDialog";
const wchar_t kSaverWindowClass[] = L"RupomoSaverScreen";

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string TextOf(HWND window) {
  wchar_t buffer[512] = {};
  // WM_GETTEXT works across processes, GetWindowText does not for controls.
  SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 2000,
                      nullptr);
  return Utf8(buffer);
}

std::string ClassOf(HWND window) {
  wchar_t buffer[256] = {};
  GetClassNameW(window, buffer, 256);
  return Utf8(buffer);
}

void PrintRect(const char* name, const RECT& r) {
  std::printf(" %s=%ld,%ld,%ld,%ld", name, r.left, r.top, r.right, r.bottom);
}

// The ANSI code page of this Wine prefix.
int Acp() {
  std::printf("%u\n", GetACP());
  return 0;
}

int IniRead(const char* path) {
  std::printf("INTERVAL=%d\n", static_cast<int>(GetPrivateProfileIntA(kSection, kInterval, -1, path)));
  std::printf("FREQUENCY=%d\n", static_cast<int>(GetPrivateProfileIntA(kSection, kFrequency, -1, path)));
  return 0;
}

int IniWrite(const char* path, const char* interval, const char* frequency) {
  const bool ok = WritePrivateProfileStringA(kSection, kInterval, interval, path) &&
                  WritePrivateProfileStringA(kSection, kFrequency, frequency, path);
  return ok ? 0 : 1;
}

// The test picture: every pixel a different mix, so a shifted or scaled copy
// would not match it.
COLORREF PatternAt(int x, int y, bool inverted) {
  const int r = (x * 3 + y) & 0xFF;
  const int g = (y * 5) & 0xFF;
  const int b = ((x ^ y) * 7) & 0xFF;
  return inverted ? RGB(255 - r, 255 - g, 255 - b) : RGB(r, g, b);
}

bool patternInverted = false;

LRESULT CALLBACK PatternProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const COLORREF c = PatternAt(x, y, patternInverted);
        pixels[static_cast<std::size_t>(y) * width + x] =
            (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
      }
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &info,
                      DIB_RGB_COLORS);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND VisibleWindowOfClass(const wchar_t* className) {
  HWND found = FindWindowW(className, nullptr);
  return found != nullptr && IsWindowVisible(found) ? found : nullptr;
}

int Pattern() {
  WNDCLASSW cls{};
  cls.lpfnWndProc = PatternProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"RupomoTestPattern";
  cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  RegisterClassW(&cls);
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, cls.lpszClassName, L"RupomoTestPattern", WS_POPUP,
                                left, top, GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                GetSystemMetrics(SM_CYVIRTUALSCREEN), nullptr, nullptr,
                                cls.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  GdiFlush();
  std::printf("ready\n");
  std::fflush(stdout);
  SetTimer(window, 1, 20, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && !patternInverted &&
        VisibleWindowOfClass(kSaverWindowClass) != nullptr) {
      // The saver covers the screen now: what lies under it changes, so a
      // picture on the screen that still matches the first one is the
      // saver's snapshot.
      patternInverted = true;
      InvalidateRect(window, nullptr, FALSE);
      UpdateWindow(window);
      std::printf("covered\n");
      std::fflush(stdout);
    }
    DispatchMessageW(&message);
  }
  return 0;
}

// The preview's test desktop: 100 x 100 blocks of colours no sprite has in
// bulk; the settings' preview window is grey.
constexpr int kBlock = 100;
constexpr RECT kPreviewRect = {320, 240, 320 + 152, 240 + 112};
constexpr UINT kDestroyMessage = WM_APP + 1;
constexpr UINT kChildrenMessage = WM_APP + 2;

void PrintChildren(HWND window, HWND focus);

COLORREF BlockAt(int x, int y) {
  const int bx = x / kBlock;
  const int by = y / kBlock;
  return RGB((bx * 40 + 30) & 0xFF, (by * 50 + 20) & 0xFF, (bx * by * 23 + 60) & 0xFF);
}

LRESULT CALLBACK BlocksProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    for (int top = 0; top < client.bottom; top += kBlock)
      for (int left = 0; left < client.right; left += kBlock) {
        HBRUSH brush = CreateSolidBrush(BlockAt(left, top));
        const RECT block{left, top, left + kBlock, top + kBlock};
        FillRect(dc, &block, brush);
        DeleteObject(brush);
      }
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK PreviewParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kDestroyMessage) {
    DestroyWindow(window);
    std::printf("destroyed\n");
    std::fflush(stdout);
    PostQuitMessage(0);
    return 0;
  }
  if (message == kChildrenMessage) {
    PrintChildren(window, nullptr);
    std::printf("end\n");
    std::fflush(stdout);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI WaitForDestroyLine(void* window) {
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    if (std::strncmp(line, "children", 8) == 0) PostMessageW(static_cast<HWND>(window), kChildrenMessage, 0, 0);
    if (std::strncmp(line, "destroy", 7) == 0) {
      PostMessageW(static_cast<HWND>(window), kDestroyMessage, 0, 0);
      break;
    }
  }
  return 0;
}

int Preview() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW blocks{};
  blocks.lpfnWndProc = BlocksProc;
  blocks.hInstance = instance;
  blocks.lpszClassName = L"RupomoTestBlocks";
  RegisterClassW(&blocks);
  WNDCLASSW parent{};
  parent.lpfnWndProc = PreviewParentProc;
  parent.hInstance = instance;
  parent.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  parent.lpszClassName = L"RupomoTestPreview";
  RegisterClassW(&parent);
  HWND background = CreateWindowExW(WS_EX_TOOLWINDOW, blocks.lpszClassName, L"RupomoTestBlocks", WS_POPUP, 0, 0,
                                    GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                    nullptr, instance, nullptr);
  ShowWindow(background, SW_SHOWNOACTIVATE);
  UpdateWindow(background);
  HWND preview = CreateWindowExW(WS_EX_TOOLWINDOW, parent.lpszClassName, L"RupomoTestPreview",
                                 WS_POPUP | WS_CLIPCHILDREN, kPreviewRect.left, kPreviewRect.top,
                                 kPreviewRect.right - kPreviewRect.left, kPreviewRect.bottom - kPreviewRect.top,
                                 nullptr, nullptr, instance, nullptr);
  ShowWindow(preview, SW_SHOWNOACTIVATE);
  UpdateWindow(preview);
  GdiFlush();
  std::printf("preview %lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(preview)));
  std::fflush(stdout);
  HANDLE reader = CreateThread(nullptr, 0, WaitForDestroyLine, preview, 0, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  if (reader != nullptr) CloseHandle(reader);
  DestroyWindow(background);
  return 0;
}

struct WindowQuery {
  std::string className;  // empty: any
  std::string caption;  // empty: any
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
  auto* query = reinterpret_cast<WindowQuery*>(parameter);
  if (!IsWindowVisible(window)) return TRUE;
  if (!query->className.empty() && ClassOf(window) != query->className) return TRUE;
  if (!query->caption.empty() && TextOf(window) != query->caption) return TRUE;
  query->found = window;
  return FALSE;
}

// The visible top-level window of that class and caption (any, if empty).
HWND WaitForWindow(const std::string& className, const std::string& caption, double seconds) {
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  for (;;) {
    WindowQuery query{className, caption};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
    if (query.found != nullptr) return query.found;
    if (static_cast<LONG>(GetTickCount() - deadline) >= 0) return nullptr;
    Sleep(50);
  }
}

void PrintChildren(HWND window, HWND focus) {
  int index = 0;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT), ++index) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    RECT screen;
    GetWindowRect(child, &screen);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    std::printf("control index=%d class=%s visible=%d focus=%d style=%08lx", index, ClassOf(child).c_str(),
                IsWindowVisible(child) ? 1 : 0, child == focus ? 1 : 0, static_cast<unsigned long>(style));
    PrintRect("client", r);
    PrintRect("screen", screen);
    if (ClassOf(child) == "ScrollBar") {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_ALL;
      SendMessageW(child, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info));
      std::printf(" pos=%d min=%d max=%d page=%u", info.nPos, info.nMin, info.nMax, info.nPage);
      // The arrow buttons' and the thumb's widths, to find the thumb.
      std::printf(" arrow=%d thumb=%d", GetSystemMetrics(SM_CXHSCROLL), GetSystemMetrics(SM_CXHTHUMB));
    }
    if ((style & SS_TYPEMASK) == SS_ICON && ClassOf(child) == "Static") {
      const LRESULT icon = SendMessageW(child, STM_GETICON, 0, 0);
      std::printf(" icon=%d", icon != 0 ? 1 : 0);
    }
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (font != nullptr && GetObjectW(font, sizeof(logFont), &logFont) != 0)
      std::printf(" font=%s font_height=%ld", Utf8(logFont.lfFaceName).c_str(), logFont.lfHeight);
    std::printf(" text=%s\n", TextOf(child).c_str());
  }
}

// What the window's thread has done with the input so far: the control with
// the keyboard focus, and whether a mouse capture (a drag) is still going on.
GUITHREADINFO InputState(HWND window) {
  GUITHREADINFO state{};
  state.cbSize = sizeof(state);
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &state);
  return state;
}

void PrintWindow(HWND window, const GUITHREADINFO& input) {
  RECT outer;
  GetWindowRect(window, &outer);
  RECT client;
  GetClientRect(window, &client);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
  HWND owner = GetWindow(window, GW_OWNER);
  std::printf("window class=%s style=%08lx exstyle=%08lx capture=%d owner=%lld owner_class=%s owner_enabled=%d",
              ClassOf(window).c_str(), static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
              static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)), input.hwndCapture != nullptr ? 1 : 0,
              static_cast<long long>(reinterpret_cast<INT_PTR>(owner)),
              owner != nullptr ? ClassOf(owner).c_str() : "-", owner != nullptr && IsWindowEnabled(owner) ? 1 : 0);
  PrintRect("outer", outer);
  PrintRect("client", client);
  std::printf(" text=%s\n", TextOf(window).c_str());
}

int Dialog(double seconds) {
  HWND dialog = WaitForWindow(kDialogClass, "", seconds);
  if (dialog == nullptr) {
    std::printf("none\n");
    return 1;
  }
  const GUITHREADINFO input = InputState(dialog);
  PrintWindow(dialog, input);
  PrintChildren(dialog, input.hwndFocus);
  return 0;
}

int MessageBoxInfo(const char* caption, double seconds) {
  HWND box = WaitForWindow("#32770", caption, seconds);
  if (box == nullptr) {
    std::printf("none\n");
    return 1;
  }
  const GUITHREADINFO input = InputState(box);
  PrintWindow(box, input);
  PrintChildren(box, input.hwndFocus);
  return 0;
}

BOOL CALLBACK PrintTopLevel(HWND window, LPARAM) {
  if (!IsWindowVisible(window)) return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  RECT r;
  GetWindowRect(window, &r);
  std::printf("top pid=%lu class=%s exstyle=%08lx", static_cast<unsigned long>(process),
              ClassOf(window).c_str(),
              static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)));
  PrintRect("rect", r);
  std::printf(" text=%s\n", TextOf(window).c_str());
  return TRUE;
}

int Windows() {
  EnumWindows(PrintTopLevel, 0);
  return 0;
}

// A path as GetShortPathNameW or GetLongPathNameW gives it.
int ConvertedPath(DWORD(WINAPI* convert)(LPCWSTR, LPWSTR, DWORD), const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = convert(path.c_str(), buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  std::printf("%s\n", Utf8(buffer).c_str());
  return 0;
}

// What the screen saver list and the file's properties read, through the
// system's own resource lookup, which picks the user's language.
int Names(const std::wstring& path) {
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return 1;
  wchar_t name[256] = {};
  const int length = LoadStringW(module, 1, name, 256);
  FreeLibrary(module);
  if (length <= 0) return 1;
  std::printf("string text=%s\n", Utf8(name).c_str());
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  std::vector<unsigned char> block(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return 1;
  WORD* translation = nullptr;
  UINT translationSize = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &translationSize) ||
      translationSize < 4) {
    return 1;
  }
  std::printf("version language=%04x codepage=%u text=\n", translation[0], translation[1]);
  for (const wchar_t* key : {L"FileDescription", L"CompanyName", L"LegalCopyright", L"ProductName"}) {
    wchar_t query[128];
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1], key);
    wchar_t* value = nullptr;
    UINT valueSize = 0;
    if (!VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &valueSize)) return 1;
    std::printf("value name=%s text=%s\n", Utf8(key).c_str(), Utf8(value).c_str());
  }
  return 0;
}

int RegRead(const std::wstring& key, const std::wstring& name) {
  const std::size_t slash = key.find(L'\\');
  if (slash == std::wstring::npos) return 2;
  const std::wstring root = key.substr(0, slash);
  HKEY rootKey = root == L"HKCU" ? HKEY_CURRENT_USER : root == L"HKLM" ? HKEY_LOCAL_MACHINE : nullptr;
  if (rootKey == nullptr) return 2;
  wchar_t value[1024] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  const LONG status = RegGetValueW(rootKey, key.substr(slash + 1).c_str(), name.c_str(),
                                   RRF_RT_REG_SZ | RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, &type, value, &size);
  if (status != ERROR_SUCCESS) return 1;
  if (type == REG_DWORD) {
    DWORD number = 0;
    std::memcpy(&number, value, sizeof number);
    std::printf("%lu\n", static_cast<unsigned long>(number));
  } else {
    std::printf("%s\n", Utf8(value).c_str());
  }
  return 0;
}

int Owner() {
  WNDCLASSW cls{};
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"RupomoTestOwner";
  cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  RegisterClassW(&cls);
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"RupomoTestOwner", WS_OVERLAPPEDWINDOW, 20, 20, 300, 200,
                                nullptr, nullptr, cls.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  std::printf("%lld\n", static_cast<long long>(reinterpret_cast<INT_PTR>(window)));
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

int Enabled(const char* handle) {
  HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(std::atoll(handle)));
  if (!IsWindow(window)) return 1;
  std::printf("%d\n", IsWindowEnabled(window) ? 1 : 0);
  return 0;
}

int RefuseWindows() {
  HMODULE library = LoadLibraryW(L"RefuseWindows.dll");
  FARPROC hook = library != nullptr ? GetProcAddress(library, "RefuseSaverWindows") : nullptr;
  if (hook == nullptr) {
    std::fprintf(stderr, "RefuseWindows.dll: error %lu\n", GetLastError());
    return 1;
  }
  HHOOK set = SetWindowsHookExW(WH_CBT, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(hook)), library, 0);
  if (set == nullptr) {
    std::fprintf(stderr, "SetWindowsHookExW: error %lu\n", GetLastError());
    return 1;
  }
  std::printf("refusing\n");
  std::fflush(stdout);
  char line[16];
  std::fgets(line, sizeof line, stdin);
  UnhookWindowsHookEx(set);
  return 0;
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A question that looks and ends, args[0] its command: its exit status, or
// -1 when it is none.
int Ask(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  const std::size_t count = args.size();
  const double wait = 20.0;
  if (command == "acp") return Acp();
  if (command == "ini-read" && count == 2) return IniRead(args[1].c_str());
  if (command == "ini-write" && count == 4) return IniWrite(args[1].c_str(), args[2].c_str(), args[3].c_str());
  if (command == "dialog") return Dialog(count > 1 ? std::atof(args[1].c_str()) : wait);
  if (command == "msgbox" && count >= 2) {
    return MessageBoxInfo(args[1].c_str(), count > 2 ? std::atof(args[2].c_str()) : wait);
  }
  if (command == "windows") return Windows();
  if (command == "short-path" && count == 2) return ConvertedPath(GetShortPathNameW, Wide(args[1]));
  if (command == "long-path" && count == 2) return ConvertedPath(GetLongPathNameW, Wide(args[1]));
  if (command == "names" && count == 2) return Names(Wide(args[1]));
  if (command == "reg-read" && count == 3) return RegRead(Wide(args[1]), Wide(args[2]));
  if (command == "enabled" && count == 2) return Enabled(args[1].c_str());
  return -1;
}

int Serve() {
  char line[8192];
  while (std::fgets(line, sizeof line, stdin)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1) {
      args.push_back(text.substr(start, tab - start));
    }
    args.push_back(text.substr(start));
    int status = Ask(args);
    if (status == -1) {
      std::fprintf(stderr, "serve: not a question: %s\n", text.c_str());
      status = 2;
    }
    std::printf("\x04 %d\n", status);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** wideArgv) {
  _setmode(_fileno(stdout), _O_BINARY);  // UTF-8 and "\n" as they are
  // Arguments in UTF-8 whatever the ANSI code page (a caption in Japanese on
  // an English system).
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8(wideArgv[i]));
  const std::string command = args.empty() ? "" : args[0];
  if (command == "serve") return Serve();
  if (command == "pattern") return Pattern();
  if (command == "owner") return Owner();
  if (command == "preview") return Preview();
  if (command == "refuse-windows") return RefuseWindows();
  if (!args.empty()) {
    const int status = Ask(args);
    if (status != -1) return status;
  }
  std::fprintf(stderr, "usage: see the comment at the top of WineTestHelper.cpp\n");
  return 2;
}
