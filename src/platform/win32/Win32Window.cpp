// The win32 backend's windows; see Win32Window.h.
#include "Win32Window.h"

#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Dpi.h"
#include "Win32Platform.h"

namespace rupomo::platform::win32 {

namespace {

constexpr wchar_t kScreenClass[] = L"RupomoSaverScreen";
constexpr wchar_t kDialogClass[] = L"RupomoSaverDialog";
ATOM dialogClassAtom = 0;

COLORREF ColorRefFromPixel(std::uint32_t pixel) {
  return RGB((pixel >> 16) & 0xFFu, (pixel >> 8) & 0xFFu, pixel & 0xFFu);
}

// The first control that Tab would reach: visible, enabled, a tab stop.
HWND FirstTabStop(HWND window) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) return child;
  }
  return nullptr;
}

}  // namespace

Win32Window::Win32Window(Win32Platform& platform, const WindowSpec& spec, WindowEvents& events)
    : platform_(platform),
      events_(events),
      dialog_(spec.Kind == WindowKind::Dialog),
      given_(spec.Kind == WindowKind::Given),
      hideCursor_(spec.HideCursor),
      background_(ColorRefFromPixel(spec.Background)),
      designBounds_(spec.Bounds),
      frame_(std::make_shared<DialogFrame>()) {
  const HINSTANCE instance = platform_.Instance();
  static const bool registered = [instance] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.lpfnWndProc = WindowProc;
    cls.hInstance = instance;
    cls.hIcon = LoadIconW(instance, L"MAINICON");
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    cls.lpszClassName = kScreenClass;  // paints itself: no background brush
    // A DC of its own: each frame's GetDC hands back the same one instead of
    // making a DC (under Wine that also reads the X resources every time).
    cls.style = CS_OWNDC;
    RegisterClassExW(&cls);
    cls.style = 0;
    cls.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    cls.lpszClassName = kDialogClass;
    dialogClassAtom = RegisterClassExW(&cls);
    return true;
  }();
  (void)registered;

  HWND parent = platform_.AppWindow();
  if (spec.Kind == WindowKind::Saver) {
    style_ = WS_POPUP | WS_CLIPCHILDREN;
    exStyle_ = WS_EX_TOPMOST;
  } else if (given_) {
    parent = ToHwnd(spec.Given);
    style_ = WS_CHILD | WS_DISABLED | WS_CLIPSIBLINGS;
    exStyle_ = WS_EX_NOPARENTNOTIFY;
  } else if (dialog_) {
    // Fixed size, caption with a close box only. The application window that
    // owns it is never shown, so the dialog asks for a taskbar button itself,
    // unless the window that asked for it (Screen Saver Settings) owns it.
    style_ = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    exStyle_ = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;
    const HWND owner = ToHwnd(spec.Owner);
    if (spec.Owner != 0 && IsWindow(owner)) {
      owner_ = owner;
    } else {
      exStyle_ |= WS_EX_APPWINDOW;
    }
  } else {
    throw std::logic_error("no such kind of window");
  }
  frame_->fontSpec = spec.Font;
  const std::wstring caption = WideFromUtf8(spec.Caption);
  if (owner_ != nullptr) parent = owner_;
  const HWND created = CreateWindowExW(exStyle_, dialog_ ? kDialogClass : kScreenClass, caption.c_str(),
                                       style_, 0, 0, 0, 0, parent, nullptr, instance, this);
  if (created == nullptr) {
    const DWORD reason = GetLastError();
    frame_->window = nullptr;
    // The settings' window may go before the preview is made in it: the
    // preview then has nothing to draw into and ends (Handle() is 0).
    if (given_) return;
    // A window that does not exist gets no input and never closes: the run
    // ends here, with the reason, instead of waiting for it.
    throw std::runtime_error((dialog_ ? "The settings dialog" : "The saver window") +
                             std::string(" cannot be created: ") + SystemErrorText(reason));
  }
  platform_.WindowOpened();
  if (given_) {
    RECT client{};
    GetClientRect(parent, &client);
    SetWindowPos(frame_->window, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (dialog_) {
    frame_->UseDpi(DpiAtPoint({spec.Bounds.Left, spec.Bounds.Top}));
    PlaceDialog();
    // The window may have landed on a monitor of another DPI.
    const UINT actual = DpiOfWindow(frame_->window);
    if (actual != frame_->dpi) {
      frame_->UseDpi(actual);
      PlaceDialog();
    }
  } else {
    SetBounds(spec.Bounds);
  }
}

Win32Window::~Win32Window() {
  ReleaseOwner();
  ReleaseFrame();
  const HWND window = frame_->window;
  frame_->window = nullptr;  // the peers' controls go with the window
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  platform_.WindowClosed();
}

bool Win32Window::IsDialogWindow(HWND window) {
  return dialogClassAtom != 0 &&
         static_cast<ATOM>(GetClassLongPtrW(window, GCW_ATOM)) == dialogClassAtom;
}

WndHandle Win32Window::Handle() const { return ToWndHandle(frame_->window); }

void Win32Window::PlaceDialog() {
  const UINT dpi = frame_->dpi;
  RECT outer{ScaleToDpi(designBounds_.Left, dpi), ScaleToDpi(designBounds_.Top, dpi),
             ScaleToDpi(designBounds_.Right, dpi), ScaleToDpi(designBounds_.Bottom, dpi)};
  OuterRectForDpi(outer, style_, exStyle_, dpi);
  // The stored place grows with the DPI and may leave the dialog partly off
  // its monitor (close box included): it moves just enough to lie on the
  // work area, its top-left corner kept on it where it is too large.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  if (GetMonitorInfoW(MonitorFromRect(&outer, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    const LONG dx = std::max(work.left - outer.left, std::min<LONG>(work.right - outer.right, 0));
    const LONG dy = std::max(work.top - outer.top, std::min<LONG>(work.bottom - outer.bottom, 0));
    OffsetRect(&outer, dx, dy);
  }
  SetWindowPos(frame_->window, nullptr, outer.left, outer.top, outer.right - outer.left,
               outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::SetBounds(const ScreenRect& bounds) {
  if (given_) return;  // a given window keeps filling its parent
  if (dialog_) {
    designBounds_ = bounds;
    PlaceDialog();
    return;
  }
  // The saver is borderless: its outer bounds are its client area.
  SetWindowPos(frame_->window, nullptr, bounds.Left, bounds.Top, bounds.Right - bounds.Left,
               bounds.Bottom - bounds.Top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::Show() {
  const HWND window = frame_->window;
  if (given_) {
    // The settings keep the focus; a window already gone shows nothing.
    if (window != nullptr) ShowWindow(window, SW_SHOWNA);
    return;
  }
  // Modal to the window that owns it, as the system's own dialogs are.
  if (owner_ != nullptr && !ownerDisabled_ && IsWindowEnabled(owner_)) {
    EnableWindow(owner_, FALSE);
    ownerDisabled_ = true;
  }
  ShowWindow(window, SW_SHOW);
  // The saver and the settings dialog each start as the foreground window,
  // so that keys reach them.
  SetForegroundWindow(window);
}

void Win32Window::Hide() {
  // The owner first, so that it is the window activated next.
  ReleaseOwner();
  ShowWindow(frame_->window, SW_HIDE);
}

void Win32Window::ReleaseOwner() {
  if (!ownerDisabled_) return;
  ownerDisabled_ = false;
  if (IsWindow(owner_)) EnableWindow(owner_, TRUE);
}

void Win32Window::ReleaseFrame() {
  if (sectionDc_ != nullptr) {
    SelectObject(sectionDc_, sectionDcOld_);
    DeleteDC(sectionDc_);
  }
  if (section_ != nullptr) DeleteObject(section_);
  section_ = nullptr;
  sectionDc_ = nullptr;
  sectionDcOld_ = nullptr;
  pixels_ = {};
  presented_ = false;
}

PixelBuffer Win32Window::FrameBuffer() {
  RECT client{};
  if (!GetClientRect(frame_->window, &client)) return {};
  const std::int32_t width = client.right - client.left;
  const std::int32_t height = client.bottom - client.top;
  if (section_ != nullptr && pixels_.Width == width && pixels_.Height == height) return pixels_;
  ReleaseFrame();
  if (width <= 0 || height <= 0) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: row 0 first, like PixelBuffer
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  section_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (section_ == nullptr || bits == nullptr) {
    ReleaseFrame();
    return {};
  }
  sectionDc_ = CreateCompatibleDC(nullptr);
  if (sectionDc_ == nullptr) {  // out of GDI objects: no frame now, another try at the next
    ReleaseFrame();
    return {};
  }
  sectionDcOld_ = SelectObject(sectionDc_, section_);
  pixels_ = {static_cast<std::uint32_t*>(bits), width, height, width};
  return pixels_;
}

void Win32Window::Present(const std::vector<ScreenRect>& areas) {
  const HWND window = frame_->window;
  if (window == nullptr || section_ == nullptr || areas.empty()) return;  // a given window may be gone
  // Once per frame: GDI has finished with the section before it is read.
  GdiFlush();
  HDC dc = ::GetDC(window);
  if (dc == nullptr) return;
  for (const ScreenRect& area : areas) {
    const LONG left = std::max<LONG>(area.Left, 0);
    const LONG top = std::max<LONG>(area.Top, 0);
    const LONG right = std::min<LONG>(area.Right, pixels_.Width);
    const LONG bottom = std::min<LONG>(area.Bottom, pixels_.Height);
    if (right <= left || bottom <= top) continue;
    ::BitBlt(dc, left, top, right - left, bottom - top, sectionDc_, left, top, SRCCOPY);
    presented_ = true;
  }
  ::ReleaseDC(window, dc);
}

std::unique_ptr<ControlPeer> Win32Window::CreateControl(const ControlSpec& spec,
                                                        ControlEvents& events) {
  return std::make_unique<Win32Control>(frame_, spec, events, platform_.Instance(),
                                        nextControlId_++);
}

void Win32Window::FocusControl() {
  const HWND window = frame_->window;
  HWND target = lastFocus_;
  if (target == nullptr || !IsWindow(target) || !IsChild(window, target))
    target = FirstTabStop(window);
  if (target == nullptr) return;
  SetFocus(target);
  // As the dialog keys do it: an edit box that gets the focus has its text
  // selected.
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageW(target, EM_SETSEL, 0, -1);
}

LRESULT Win32Window::Paint() {
  const HWND window = frame_->window;
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (!dialog_ && dc != nullptr) {
    const RECT& r = paint.rcPaint;
    if (presented_ && section_ != nullptr) {
      // An exposed part shows the last whole frame again.
      ::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, sectionDc_, r.left, r.top,
               SRCCOPY);
    } else {
      HBRUSH brush = CreateSolidBrush(background_);
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
  }
  EndPaint(window, &paint);
  events_.WindowPaint();
  return 0;
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  Win32Window* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->frame_->window = window;
  } else {
    self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // An event handler may destroy this window object: keep what the error
  // path needs before calling into it.
  Win32Platform& platform = self->platform_;
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    platform.KeepCallbackError(std::current_exception());
    return 0;
  }
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = frame_->window;
  switch (message) {
    case WM_PAINT:
      return Paint();
    case WM_ERASEBKGND:
      if (!dialog_) return 1;  // WM_PAINT covers everything
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (dialog_ && focus != nullptr && IsChild(window, focus)) lastFocus_ = focus;
        break;
      } else {
        const std::shared_ptr<DialogFrame> alive = frame_;
        events_.WindowActivate();
        if (alive->window == nullptr) return 0;  // closed by the handler
        if (dialog_) {
          FocusControl();
          return 0;
        }
      }
      break;
    case WM_SETFOCUS:
      if (dialog_) {
        FocusControl();
        return 0;
      }
      break;
    case WM_SYSKEYDOWN:
      if (dialog_) break;  // Alt+F4 and the window menu keys stay the system's
      [[fallthrough]];
    case WM_KEYDOWN:
      events_.WindowKeyDown(static_cast<std::uint16_t>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      events_.WindowClick();
      return 0;
    case WM_XBUTTONDOWN:
      events_.WindowClick();
      return TRUE;
    case WM_MOUSEMOVE:
      events_.WindowMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_SETCURSOR:
      if (hideCursor_ && LOWORD(lParam) == HTCLIENT) {
        SetCursor(nullptr);
        return TRUE;
      }
      break;
    case WM_CLOSE:  // close box, Alt+F4, the system: the owner decides
      events_.WindowCloseRequest();
      return 0;
    case WM_DESTROY:
      // Only a given window is destroyed by others (its parent went, or its
      // owner destroyed it); ours clear the link to this object first.
      if (given_) {
        frame_->window = nullptr;  // the frame buffer stays: the form may still draw into it
        events_.WindowCloseRequest();
        // A sent message does not end the wait for a posted one: wake the
        // message loop, so that it sees the close.
        PostMessageW(platform_.AppWindow(), WM_NULL, 0, 0);
        return 0;
      }
      break;
    case WM_COMMAND: {
      // The dialog keys send IDOK for Enter and IDCANCEL for Escape with no
      // control behind them; those press nothing.
      const auto control = reinterpret_cast<HWND>(lParam);
      Win32Control* peer = Win32Control::FromHwnd(control);
      if (peer != nullptr && GetParent(control) == window) peer->OnCommand(HIWORD(wParam));
      return 0;
    }
    case WM_HSCROLL: {
      const auto control = reinterpret_cast<HWND>(lParam);
      Win32Control* peer = Win32Control::FromHwnd(control);
      if (peer != nullptr && GetParent(control) == window)
        peer->OnHorizontalScroll(LOWORD(wParam));
      return 0;
    }
    case WM_GETMINMAXINFO:
      if (!dialog_) {
        // The borderless window may cover all monitors, more than the
        // system's default largest window.
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMaxTrackSize.x = std::max<LONG>(info->ptMaxTrackSize.x,
                                                GetSystemMetrics(SM_CXVIRTUALSCREEN));
        info->ptMaxTrackSize.y = std::max<LONG>(info->ptMaxTrackSize.y,
                                                GetSystemMetrics(SM_CYVIRTUALSCREEN));
        return 0;
      }
      break;
    case 0x02E0:  // WM_DPICHANGED
      if (dialog_) {
        frame_->UseDpi(HIWORD(wParam));
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;  // the saver keeps covering the screen as it was placed
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace rupomo::platform::win32
