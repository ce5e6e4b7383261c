// Tests of the Windows backend itself, cross-built and run under Wine on a
// virtual display (tests/win32/wine_cases.py, case backend_unit_tests).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BackendContract.h"
#include "Dpi.h"
#include "RecordedEvents.h"
#include "Win32Platform.h"

namespace rupomo::platform::win32 {
namespace {

using testing::RecordedControl;
using testing::RecordedEvents;

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lets the system deliver what it has queued (paints, activation, posted
// input) and waits a little for the display to catch up.
void Settle(Win32Platform& platform, int milliseconds = 200) {
  const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
  while (static_cast<LONG>(GetTickCount() - end) < 0) {
    platform.ProcessMessages();
    Sleep(10);
  }
  platform.ProcessMessages();
}

WindowSpec SaverSpec() {
  WindowSpec spec;
  spec.Caption = "RupomoSaver";
  spec.Kind = WindowKind::Saver;
  spec.HideCursor = true;
  return spec;
}

class BackendTest : public ::testing::Test {
 protected:
  // A saver window at `bounds`, shown and with its first messages handled.
  std::unique_ptr<Window> ShownSaverWindow(RecordedEvents& events, const ScreenRect& bounds) {
    std::unique_ptr<Window> window = platform.CreateWindow(SaverSpec(), events);
    window->SetBounds(bounds);
    window->Show();
    Settle(platform);
    return window;
  }

  Win32Platform platform{GetModuleHandleW(nullptr)};
};

TEST(HandleConversion, KeepsTheLowerHalfAndSignExtendsBack) {
  const auto high = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xFFFFFFFF80001234ull));
  EXPECT_EQ(ToWndHandle(high), static_cast<WndHandle>(-0x7FFFEDCC));
  EXPECT_EQ(ToHwnd(ToWndHandle(high)), high);
  const auto low = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10020));
  EXPECT_EQ(ToWndHandle(low), 0x10020);
  EXPECT_EQ(ToHwnd(0x10020), low);
  EXPECT_EQ(ToHwnd(ToWndHandle(GetDesktopWindow())), GetDesktopWindow());
  EXPECT_EQ(ToWndHandle(nullptr), 0);
}

TEST(WideText, ConvertsBothWays) {
  const std::string caption = "ルポモセーバーの設定";
  const std::wstring wide = WideFromUtf8(caption);
  EXPECT_EQ(wide, L"\u30EB\u30DD\u30E2\u30BB\u30FC\u30D0\u30FC\u306E\u8A2D\u5B9A");
  EXPECT_EQ(Utf8FromWide(wide), caption);
  EXPECT_EQ(WideFromUtf8(""), L"");
  EXPECT_EQ(Utf8FromWide(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(WideFromUtf8("a\xFF"
                         "b"),
            L"a\uFFFDb");
}

TEST_F(BackendTest, BitmapResourcesComeBackAsTheirFiles) {
  const std::string data = RUPOMO_TEST_DATA_DIR;
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"RUPOMOSAVER", RUPOMO_CHARACTER_SHEET_FILE},
      {"effect", RUPOMO_EFFECT_SHEET_FILE},  // names are not case-sensitive
      {"TRUECOLOR", data + "/TRUECOLOR.bmp"},
      {"SIXTEEN", data + "/SIXTEEN.bmp"},
      {"SHORTTABLE", data + "/SHORTTABLE.bmp"},
      {"CORE", data + "/CORE.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> expected = ReadFileBytes(c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    EXPECT_EQ(platform.BitmapResource(c.name), expected);
  }
  EXPECT_TRUE(platform.BitmapResource("NOSUCHBITMAP").empty());
}

TEST_F(BackendTest, ExeNameIsTheRunningFile) {
  const std::string exe = platform.ExeName();
  ASSERT_GT(exe.size(), 21u);
  EXPECT_EQ(exe.substr(1, 2), ":\\");
  std::string tail = exe.substr(exe.size() - 21);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](char c) { return static_cast<char>(tolower(c)); });
  EXPECT_EQ(tail, "win32backendtests.exe");
  // Instance mutexes and the pointer's count: the backends' contract.
}

TEST_F(BackendTest, ApplicationWindowIsHiddenAndKeepsItsStyle) {
  const WndHandle app = platform.ApplicationHandle();
  ASSERT_NE(app, 0);
  EXPECT_EQ(platform.ApplicationHandle(), app);
  EXPECT_FALSE(platform.IsWindowVisible(app));
  const std::int32_t style = platform.GetWindowLong(app, WindowLongIndex::ExStyle);
  platform.SetWindowLong(app, WindowLongIndex::ExStyle, style | ExStyle::ToolWindow);
  EXPECT_EQ(platform.GetWindowLong(app, WindowLongIndex::ExStyle), style | ExStyle::ToolWindow);
  EXPECT_EQ(GetWindowLongA(ToHwnd(app), GWL_EXSTYLE) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
}

TEST_F(BackendTest, DesktopIsTheVirtualScreen) {
  ScreenRect rect;
  ASSERT_TRUE(platform.GetWindowRect(platform.GetDesktopWindow(), rect));
  EXPECT_EQ(rect.Left, GetSystemMetrics(SM_XVIRTUALSCREEN));
  EXPECT_EQ(rect.Top, GetSystemMetrics(SM_YVIRTUALSCREEN));
  EXPECT_EQ(rect.Right - rect.Left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(rect.Bottom - rect.Top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  EXPECT_FALSE(platform.IsWindowVisible(0));
  EXPECT_EQ(platform.GetNextWindow(0), 0);
  EXPECT_NE(platform.GetTopWindow(), 0);
}

// A frame drawn into the frame buffer appears on the screen as it is, and
// the desktop snapshot reads it back: rows top-down, 0x00RRGGBB, the same
// layout both ways.
TEST_F(BackendTest, PresentedFrameIsWhatTheSnapshotReads) {
  RecordedEvents events;
  std::unique_ptr<Window> window = ShownSaverWindow(events, {40, 30, 140, 90});
  const PixelBuffer frame = window->FrameBuffer();
  ASSERT_EQ(frame.Width, 100);
  ASSERT_EQ(frame.Height, 60);
  ASSERT_GE(frame.Stride, frame.Width);
  auto colour = [](int x, int y) { return static_cast<std::uint32_t>(0x102030 + x + (y << 8) + ((x * y) << 16)) & 0xFFFFFFu; };
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x) frame.Bits[y * frame.Stride + x] = colour(x, y);
  window->Present();
  Settle(platform, 300);

  std::vector<std::uint32_t> shot(100 * 60, 0xDEADBEEF);
  platform.GetDC(platform.GetDesktopWindow())->CopyFromScreen({shot.data(), 100, 60, 100}, 40, 30);
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x) wrong += shot[y * 100 + x] != colour(x, y);
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(events.Paints, 1);
  EXPECT_GE(events.Activations, 1);
}

// Presenting a list of areas sends those and nothing else: the rest of the
// window keeps the frame shown before.
TEST_F(BackendTest, PresentedAreasAloneReachTheScreen) {
  RecordedEvents events;
  std::unique_ptr<Window> window = ShownSaverWindow(events, {40, 30, 140, 90});
  const PixelBuffer frame = window->FrameBuffer();
  ASSERT_EQ(frame.Width, 100);
  auto fill = [&](std::uint32_t value) {
    for (int y = 0; y < frame.Height; ++y)
      for (int x = 0; x < frame.Width; ++x) frame.Bits[y * frame.Stride + x] = value;
  };
  fill(0x204060);
  window->Present();
  fill(0xC0A080);
  // Two areas, one of them partly off the window.
  window->Present({{10, 5, 30, 25}, {90, 50, 120, 80}});
  Settle(platform, 300);

  std::vector<std::uint32_t> shot(100 * 60, 0xDEADBEEF);
  platform.GetDC(platform.GetDesktopWindow())->CopyFromScreen({shot.data(), 100, 60, 100}, 40, 30);
  int wrong = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 100; ++x) {
      const bool inArea = (x >= 10 && x < 30 && y >= 5 && y < 25) || (x >= 90 && y >= 50);
      wrong += shot[y * 100 + x] != (inArea ? 0xC0A080u : 0x204060u);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The settings' preview: a given window is a disabled child that fills the
// given window's client area and never takes the focus; what it presents
// shows there; the screen's picture shrinks into it; the destruction of its
// parent is its close request. The parent stands in for the settings window.
TEST_F(BackendTest, AGivenWindowFillsItsParentShowsItsFramesAndEndsWithIt) {
  // The whole screen in four colours first: the picture the preview shrinks.
  RecordedEvents coverEvents;
  ScreenRect screen;
  ASSERT_TRUE(platform.GetWindowRect(platform.GetDesktopWindow(), screen));
  std::unique_ptr<Window> cover = ShownSaverWindow(coverEvents, screen);
  const PixelBuffer whole = cover->FrameBuffer();
  for (int y = 0; y < whole.Height; ++y)
    for (int x = 0; x < whole.Width; ++x)
      whole.Bits[y * whole.Stride + x] = (x < whole.Width / 2 ? 0x200000u : 0xE00000u) | (y < whole.Height / 2 ? 0x40u : 0xC0u);
  cover->Present();
  Settle(platform, 300);

  WNDCLASSW cls{};
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"RupomoTestPreviewParent";
  RegisterClassW(&cls);
  HWND parent = CreateWindowExW(WS_EX_TOPMOST, cls.lpszClassName, L"", WS_POPUP | WS_VISIBLE, 200, 150, 152, 112,
                                nullptr, nullptr, cls.hInstance, nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE(platform.CanPreviewIn(ToWndHandle(parent)));
  EXPECT_FALSE(platform.CanPreviewIn(0));

  RecordedEvents events;
  WindowSpec spec;
  spec.Kind = WindowKind::Given;
  spec.Given = ToWndHandle(parent);
  std::unique_ptr<Window> window = platform.CreateWindow(spec, events);
  const HWND child = ToHwnd(window->Handle());
  ASSERT_NE(child, nullptr);
  std::vector<std::uint32_t> shrunk(40 * 30, 0xDEADBEEF);
  ASSERT_TRUE(platform.GivenDesktopPicture(window->Handle(), {shrunk.data(), 40, 30, 40}));
  EXPECT_EQ(shrunk[5 * 40 + 5], 0x200040u);
  EXPECT_EQ(shrunk[5 * 40 + 34], 0xE00040u);
  EXPECT_EQ(shrunk[24 * 40 + 5], 0x2000C0u);
  EXPECT_EQ(shrunk[24 * 40 + 34], 0xE000C0u);

  window->SetBounds({0, 0, 10, 10});  // a given window stays as it is
  window->Show();
  Settle(platform, 300);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_FALSE(IsWindowEnabled(child));
  EXPECT_NE(GetForegroundWindow(), child);
  ScreenRect rect;
  ASSERT_TRUE(platform.GetWindowRect(window->Handle(), rect));
  EXPECT_EQ(rect.Left, 200);
  EXPECT_EQ(rect.Top, 150);
  EXPECT_EQ(rect.Right, 352);
  EXPECT_EQ(rect.Bottom, 262);

  const PixelBuffer frame = window->FrameBuffer();
  ASSERT_EQ(frame.Width, 152);
  ASSERT_EQ(frame.Height, 112);
  auto colour = [](int x, int y) { return static_cast<std::uint32_t>(0x305070 + x + (y << 8)) & 0xFFFFFFu; };
  for (int y = 0; y < frame.Height; ++y)
    for (int x = 0; x < frame.Width; ++x) frame.Bits[y * frame.Stride + x] = colour(x, y);
  window->Present();
  Settle(platform, 300);
  std::vector<std::uint32_t> shot(152 * 112, 0xDEADBEEF);
  platform.GetDC(platform.GetDesktopWindow())->CopyFromScreen({shot.data(), 152, 112, 152}, 200, 150);
  int wrong = 0;
  for (int y = 0; y < 112; ++y)
    for (int x = 0; x < 152; ++x) wrong += shot[y * 152 + x] != colour(x, y);
  EXPECT_EQ(wrong, 0);

  EXPECT_EQ(events.CloseRequests, 0);
  DestroyWindow(parent);
  Settle(platform, 100);
  EXPECT_EQ(events.CloseRequests, 1);
  EXPECT_EQ(window->Handle(), 0);
  window->Present();  // draws nowhere, harmlessly
  EXPECT_FALSE(platform.CanPreviewIn(ToWndHandle(parent)));
}

TEST_F(BackendTest, SnapshotIsBlackOffTheScreen) {
  RecordedEvents events;
  std::unique_ptr<Window> window = ShownSaverWindow(events, {0, 0, 20, 20});
  const PixelBuffer frame = window->FrameBuffer();
  std::fill_n(frame.Bits, static_cast<std::size_t>(frame.Stride) * frame.Height, 0xFFFFFFu);
  window->Present();
  Settle(platform, 300);
  std::vector<std::uint32_t> shot(30 * 30, 0x123456);
  platform.GetDC(platform.GetDesktopWindow())->CopyFromScreen({shot.data(), 30, 30, 30}, -10, -10);
  EXPECT_EQ(shot[0], 0u);                   // off the screen
  EXPECT_EQ(shot[9 * 30 + 29], 0u);         // off the screen, above the window
  EXPECT_EQ(shot[10 * 30 + 10], 0xFFFFFFu);  // the window's top-left pixel
  EXPECT_EQ(shot[29 * 30 + 29], 0xFFFFFFu);
}

// While it lives, the system refuses to make this thread's windows of the
// backend's classes, with the reason `error` (a computer-based training hook
// may veto any window).
class RefusedWindows {
 public:
  explicit RefusedWindows(DWORD error) {
    reason = error;
    hook_ = SetWindowsHookExW(WH_CBT, Veto, nullptr, GetCurrentThreadId());
  }
  ~RefusedWindows() { UnhookWindowsHookEx(hook_); }
  RefusedWindows(const RefusedWindows&) = delete;
  RefusedWindows& operator=(const RefusedWindows&) = delete;
  bool Installed() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Veto(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam)->lpcs;
      const bool ours = !IS_INTRESOURCE(create->lpszClass) &&
                        (lstrcmpW(create->lpszClass, L"RupomoSaverScreen") == 0 ||
                         lstrcmpW(create->lpszClass, L"RupomoSaverDialog") == 0);
      if (ours) {
        SetLastError(reason);
        return 1;
      }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline DWORD reason = 0;
  HHOOK hook_;
};

// A window that cannot be made is an error that names the system's reason;
// it counts as no open window, so the loop has nothing to wait for.
TEST_F(BackendTest, WindowTheSystemRefusesIsAnErrorWithItsReason) {
  const struct {
    WindowKind kind;
    const char* what;
  } cases[] = {{WindowKind::Saver, "The saver window cannot be created: "},
               {WindowKind::Dialog, "The settings dialog cannot be created: "}};
  RecordedEvents events;
  std::vector<std::unique_ptr<Window>> made;  // what a form would hold, were there any
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowSpec spec = SaverSpec();
    spec.Kind = c.kind;
    std::string message;
    {
      RefusedWindows refused(ERROR_NOT_ENOUGH_MEMORY);
      ASSERT_TRUE(refused.Installed());
      try {
        made.push_back(platform.CreateWindow(spec, events));
      } catch (const std::runtime_error& error) {
        message = error.what();
      }
    }
    EXPECT_EQ(message, c.what + SystemErrorText(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_NE(SystemErrorText(ERROR_NOT_ENOUGH_MEMORY), SystemErrorText(ERROR_SUCCESS));
  }
  // With nothing open the loop returns at once: terminated() is asked once.
  // (A thread timer ends the wait otherwise, after a second.)
  const UINT_PTR guard = SetTimer(nullptr, 0, 1000, nullptr);
  int asked = 0;
  platform.RunMessageLoop([&] { return ++asked > 1; });
  KillTimer(nullptr, guard);
  EXPECT_EQ(asked, 1);
}

// With every GDI object in use, the frame buffer and the snapshot cannot
// get their memory device context: no frame (and nothing shown) rather than
// pixels that never reach the screen, and a frame again once there is room.
TEST_F(BackendTest, NoDeviceContextMeansNoFrameUntilThereIsOne) {
  RecordedEvents events;
  std::unique_ptr<Window> window = ShownSaverWindow(events, {0, 0, 40, 30});
  std::vector<HBRUSH> brushes;
  for (HBRUSH brush; brushes.size() < 200000 && (brush = CreateSolidBrush(0x123456)) != nullptr;)
    brushes.push_back(brush);
  ASSERT_LT(brushes.size(), 200000u) << "the system has no limit of GDI objects to reach";
  // Room for one object: the DIB section, not its device context.
  DeleteObject(brushes.back());
  brushes.pop_back();
  const PixelBuffer none = window->FrameBuffer();
  EXPECT_EQ(none.Bits, nullptr);
  window->Present();  // shows nothing, and does not fail
  std::vector<std::uint32_t> shot(4, 0xABCDEFu);
  std::unique_ptr<DeviceContext> screen = platform.GetDC(platform.GetDesktopWindow());
  if (screen) screen->CopyFromScreen({shot.data(), 2, 2, 2}, 0, 0);
  for (HBRUSH brush : brushes) DeleteObject(brush);
  EXPECT_EQ(shot, std::vector<std::uint32_t>(4, 0u));  // black, as the part off the screen
  const PixelBuffer frame = window->FrameBuffer();
  ASSERT_NE(frame.Bits, nullptr);
  EXPECT_EQ(frame.Width, 40);
  EXPECT_EQ(frame.Height, 30);
}

TEST_F(BackendTest, InputBecomesEvents) {
  RecordedEvents events;
  std::unique_ptr<Window> window = ShownSaverWindow(events, {0, 0, 50, 50});
  const HWND hwnd = ToHwnd(window->Handle());
  events.Moves.clear();
  PostMessageW(hwnd, WM_KEYDOWN, 'A', 0);
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 0);
  PostMessageW(hwnd, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 4));
  PostMessageW(hwnd, WM_RBUTTONDOWN, 0, MAKELPARAM(3, 4));
  PostMessageW(hwnd, WM_MBUTTONDOWN, 0, MAKELPARAM(3, 4));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 7));
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  platform.ProcessMessages();
  EXPECT_EQ(events.Keys, (std::vector<std::uint16_t>{'A', VK_MENU}));
  EXPECT_EQ(events.Clicks, 3);
  ASSERT_FALSE(events.Moves.empty());
  EXPECT_EQ(events.Moves.back(), std::make_pair(-5, 7));
  EXPECT_EQ(events.CloseRequests, 1);
  EXPECT_TRUE(IsWindow(hwnd)) << "a close request leaves the closing to the owner";
  window.reset();
  EXPECT_FALSE(IsWindow(hwnd));
}

// The backends' contract (tests/support/BackendContract.h) on the Windows
// message loop.
struct Win32Traits {
  using Environment = testing::NoEnvironment;
  static std::unique_ptr<Win32Platform> Make() { return std::make_unique<Win32Platform>(GetModuleHandleW(nullptr)); }
  static void Settle(Win32Platform& platform, int milliseconds) { win32::Settle(platform, milliseconds); }
  static void PostKey(Win32Platform&, Window& window, std::uint16_t key) {
    PostMessageW(ToHwnd(window.Handle()), WM_KEYDOWN, key, 0);
  }
};

}  // namespace
}  // namespace rupomo::platform::win32
namespace rupomo::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, BackendContract, platform::win32::Win32Traits, ContractNames);
}  // namespace rupomo::testing
namespace rupomo::platform::win32 {
namespace {

// The settings dialog's shape, with the controls it needs.
class DialogTest : public BackendTest {
 protected:
  void SetUp() override {
    WindowSpec spec;
    spec.Caption = "ルポモセーバーの設定";
    spec.Kind = WindowKind::Dialog;
    spec.Bounds = {228, 150, 641, 323};
    spec.Font = {"ＭＳ ゴシック", -15};
    window = platform.CreateWindow(spec, events);
    group = Control(ControlKind::GroupBox, nullptr, 16, 16, 281, 65, 0, "インターバル（ミリ秒）", groupEvents);
    button = Control(ControlKind::Button, nullptr, 312, 48, 89, 25, 2, "OK", buttonEvents);
    ControlSpec bar = Spec(ControlKind::HScrollBar, group.get(), 104, 24, 161, 25, 1, "");
    bar.Min = 1;
    bar.Max = 100;
    bar.Position = 30;
    scroll = window->CreateControl(bar, scrollEvents);
    edit = Control(ControlKind::Edit, group.get(), 16, 24, 65, 23, 0, "30", editEvents);
    window->Show();
    Settle(platform);
    hwnd = ToHwnd(window->Handle());
  }

  static ControlSpec Spec(ControlKind kind, const ControlPeer* parent, int left, int top, int width, int height,
                          int tab, const std::string& text) {
    ControlSpec spec;
    spec.Kind = kind;
    spec.Parent = parent;
    spec.Left = left;
    spec.Top = top;
    spec.Width = width;
    spec.Height = height;
    spec.TabOrder = tab;
    spec.Text = text;
    return spec;
  }
  std::unique_ptr<ControlPeer> Control(ControlKind kind, const ControlPeer* parent, int left, int top, int width,
                                       int height, int tab, const std::string& text, ControlEvents& peerEvents) {
    return window->CreateControl(Spec(kind, parent, left, top, width, height, tab, text), peerEvents);
  }
  // The children in Z-order, which is the order Tab walks.
  std::vector<HWND> Children() const {
    std::vector<HWND> children;
    for (HWND c = GetWindow(hwnd, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    return children;
  }
  HWND ChildOfClass(const wchar_t* cls) const {
    for (HWND c : Children()) {
      wchar_t name[32] = {};
      GetClassNameW(c, name, 32);
      if (lstrcmpiW(name, cls) == 0) return c;
    }
    return nullptr;
  }
  std::wstring TextOf(HWND control) const {
    wchar_t text[256] = {};
    GetWindowTextW(control, text, 256);
    return text;
  }

  RecordedEvents events;
  RecordedControl groupEvents, buttonEvents, scrollEvents, editEvents;
  std::unique_ptr<Window> window;
  std::unique_ptr<ControlPeer> group, button, scroll, edit;
  HWND hwnd = nullptr;
};

TEST_F(DialogTest, ControlsSitInTabOrderAndScaleWithTheDpi) {
  const UINT dpi = DpiOfWindow(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, ScaleToDpi(641, dpi) - ScaleToDpi(228, dpi));
  EXPECT_EQ(client.bottom, ScaleToDpi(323, dpi) - ScaleToDpi(150, dpi));
  const std::vector<HWND> children = Children();
  ASSERT_EQ(children.size(), 4u);
  // Group box, then what is inside it by its own tab order, then the button.
  const HWND editHwnd = ChildOfClass(L"Edit");
  const HWND barHwnd = ChildOfClass(L"ScrollBar");
  EXPECT_EQ(children[1], editHwnd);
  EXPECT_EQ(children[2], barHwnd);
  // A space at either end keeps the caption apart from the frame's line.
  EXPECT_EQ(TextOf(children[0]), L" インターバル（ミリ秒） ");
  EXPECT_EQ(TextOf(children[3]), L"OK");
  RECT r;
  GetWindowRect(editHwnd, &r);
  MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
  // Inside the group box: 16 + 16, 16 + 24.
  EXPECT_EQ(r.left, ScaleToDpi(32, dpi));
  EXPECT_EQ(r.top, ScaleToDpi(40, dpi));
  EXPECT_EQ(r.right, ScaleToDpi(97, dpi));
  EXPECT_EQ(r.bottom, ScaleToDpi(63, dpi));
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(editHwnd, WM_GETFONT, 0, 0));
  LOGFONTW logFont{};
  ASSERT_NE(GetObjectW(font, sizeof(logFont), &logFont), 0);
  EXPECT_STREQ(logFont.lfFaceName, L"ＭＳ ゴシック");
  EXPECT_EQ(logFont.lfHeight, ScaleToDpi(-15, dpi));
  EXPECT_EQ(logFont.lfCharSet, SHIFTJIS_CHARSET);
}

TEST_F(DialogTest, EditReportsTheUsersChangesOnly) {
  const HWND editHwnd = ChildOfClass(L"Edit");
  edit->SetText("平均");  // not reported: the backends' contract
  EXPECT_EQ(TextOf(editHwnd), L"平均");
  SendMessageW(editHwnd, EM_SETSEL, 0, -1);
  SendMessageW(editHwnd, WM_CHAR, '7', 0);
  EXPECT_EQ(editEvents.Texts, (std::vector<std::string>{"7"}));
  // The program answers a change by setting the text of the same box.
  editEvents.OnText = [&] { edit->SetText("42"); };
  SendMessageW(editHwnd, WM_CHAR, '8', 0);
  EXPECT_EQ(editEvents.Texts, (std::vector<std::string>{"7", "78"}));
  EXPECT_EQ(TextOf(editHwnd), L"42");
}

TEST_F(DialogTest, ScrollBarStepsByOneAndReportsMovesOnly) {
  const HWND barHwnd = ChildOfClass(L"ScrollBar");
  scroll->SetPosition(50);  // not reported: the backends' contract
  EXPECT_EQ(GetScrollPos(barHwnd, SB_CTL), 50);
  const struct {
    WORD request;
    std::int32_t reported;  // 0: no report
  } steps[] = {
      {SB_LINERIGHT, 51}, {SB_PAGERIGHT, 52}, {SB_LINELEFT, 51}, {SB_PAGELEFT, 50}, {SB_ENDSCROLL, 0},
      {SB_LEFT, 1},       {SB_LINELEFT, 0},   {SB_PAGELEFT, 0},  {SB_RIGHT, 100},   {SB_LINERIGHT, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.request);
    scrollEvents.Positions.clear();
    SendMessageW(hwnd, WM_HSCROLL, MAKEWPARAM(step.request, 0), reinterpret_cast<LPARAM>(barHwnd));
    if (step.reported == 0) {
      EXPECT_TRUE(scrollEvents.Positions.empty());
    } else {
      EXPECT_EQ(scrollEvents.Positions, std::vector<std::int32_t>{step.reported});
      EXPECT_EQ(GetScrollPos(barHwnd, SB_CTL), step.reported);
    }
  }
}

TEST_F(DialogTest, ButtonReportsClicks) {
  SendMessageW(Children()[3], BM_CLICK, 0, 0);
  EXPECT_EQ(buttonEvents.Clicks, 1);
  EXPECT_EQ(groupEvents.Clicks, 0);
}

TEST_F(DialogTest, EnterAndEscapePressNothing) {
  const HWND editHwnd = ChildOfClass(L"Edit");
  SetFocus(editHwnd);
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    PostMessageW(editHwnd, WM_KEYDOWN, key, 0);
    PostMessageW(editHwnd, WM_KEYUP, key, 0);
  }
  Settle(platform, 100);
  EXPECT_EQ(buttonEvents.Clicks, 0);
  EXPECT_EQ(events.CloseRequests, 0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(DialogTest, CloseBoxAsksTheOwner) {
  PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  Settle(platform, 100);
  EXPECT_EQ(events.CloseRequests, 1);
  EXPECT_TRUE(IsWindow(hwnd));
}

// Another program's window that asks for the settings owns the dialog,
// which is modal to it while shown; a handle that names no window gives a
// dialog of its own with a taskbar button.
TEST_F(BackendTest, DialogOwnedByTheWindowThatAskedIsModalToIt) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  WindowSpec spec;
  spec.Kind = WindowKind::Dialog;
  spec.Bounds = {228, 150, 641, 323};
  spec.Owner = ToWndHandle(owner);
  RecordedEvents events;
  std::unique_ptr<Window> dialog = platform.CreateWindow(spec, events);
  const HWND hwnd = ToHwnd(dialog->Handle());
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), owner);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
  dialog->Show();
  EXPECT_FALSE(IsWindowEnabled(owner));
  dialog->Hide();
  EXPECT_TRUE(IsWindowEnabled(owner));
  dialog->Show();
  dialog.reset();  // destroyed while shown
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);

  spec.Owner = ToWndHandle(owner);  // no window any more
  dialog = platform.CreateWindow(spec, events);
  EXPECT_EQ(GetWindow(ToHwnd(dialog->Handle()), GW_OWNER), platform.AppWindow());
  EXPECT_EQ(GetWindowLongW(ToHwnd(dialog->Handle()), GWL_EXSTYLE) & WS_EX_APPWINDOW, WS_EX_APPWINDOW);
}

// The dialog keeps its stored place where it lies wholly on the work area,
// and moves just enough to lie on it otherwise; where it is larger than the
// work area, its top-left corner stays on it.
TEST_F(BackendTest, DialogLiesOnItsMonitorsWorkArea) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT work = monitor.rcWork;
  const UINT dpi = DpiAtPoint({0, 0});
  RECT frame{0, 0, 0, 0};
  OuterRectForDpi(frame, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                  WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, dpi);
  const int width = ScaleToDpi(413, dpi) + (frame.right - frame.left);
  const int height = ScaleToDpi(173, dpi) + (frame.bottom - frame.top);
  const struct {
    const char* what;
    ScreenRect bounds;  // client area at 96 DPI
    int left, top;      // expected outer top-left corner; INT_MIN: the stored place
  } cases[] = {
      {"stored place", {228, 150, 641, 323}, INT_MIN, INT_MIN},
      {"past the right and bottom", {work.right - 100, work.bottom - 50, work.right + 313, work.bottom + 123},
       static_cast<int>(work.right) - width, static_cast<int>(work.bottom) - height},
      {"left of and above", {work.left - 500, work.top - 300, work.left - 87, work.top - 127},
       static_cast<int>(work.left), static_cast<int>(work.top)},
      {"larger than the work area", {0, 0, 4000, 3000}, static_cast<int>(work.left), static_cast<int>(work.top)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WindowSpec spec;
    spec.Kind = WindowKind::Dialog;
    spec.Bounds = c.bounds;
    RecordedEvents events;
    std::unique_ptr<Window> dialog = platform.CreateWindow(spec, events);
    RECT outer;
    GetWindowRect(ToHwnd(dialog->Handle()), &outer);
    RECT client{};
    GetClientRect(ToHwnd(dialog->Handle()), &client);
    if (c.left == INT_MIN) {
      POINT origin{0, 0};
      ClientToScreen(ToHwnd(dialog->Handle()), &origin);
      EXPECT_EQ(origin.x, ScaleToDpi(228, dpi));
      EXPECT_EQ(origin.y, ScaleToDpi(150, dpi));
    } else {
      EXPECT_EQ(outer.left, c.left);
      EXPECT_EQ(outer.top, c.top);
    }
    EXPECT_EQ(client.right, ScaleToDpi(c.bounds.Right, dpi) - ScaleToDpi(c.bounds.Left, dpi));
  }
}

}  // namespace
}  // namespace rupomo::platform::win32
