// The win32 backend's windows: the saver's topmost borderless popup that shows
// the presented areas of its frames from a 32-bit DIB section, and the settings dialog that holds
// native controls.
//
// Implements: creation owned by the application window (a dialog: by the
// window that asked for it, modal to it), bounds (outer for the borderless
// window, client area at 96 DPI for a dialog, kept on its monitor's work
// area), show and hide, the
// frame buffer and its presentation, the events (paint, activation, keys,
// button-down, mouse moves, close requests), per-monitor DPI for dialogs.
// A given window (the settings' preview) is a disabled child that fills the
// given window's client area: its mouse input goes to that window, it never
// takes the focus, and its destruction, with its parent or alone, is its
// close request.
// Does not implement: resizing by the user, menus, any painting of its own
// beyond the last presented frame or the background colour.
#pragma once

#include <memory>
#include <vector>

#include "Win32Api.h"
#include "Win32Controls.h"

namespace rupomo::platform::win32 {

class Win32Platform;

class Win32Window final : public Window {
 public:
  Win32Window(Win32Platform& platform, const WindowSpec& spec, WindowEvents& events);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  WndHandle Handle() const override;
  void SetBounds(const ScreenRect& bounds) override;
  void Show() override;
  void Hide() override;
  PixelBuffer FrameBuffer() override;
  using Window::Present;
  void Present(const std::vector<ScreenRect>& areas) override;
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec,
                                             ControlEvents& events) override;

  // True for a dialog window of this backend (the message loop runs the
  // dialog keys for it).
  static bool IsDialogWindow(HWND window);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Paint();
  void PlaceDialog();
  void ReleaseFrame();
  void FocusControl();
  void ReleaseOwner();

  Win32Platform& platform_;
  WindowEvents& events_;
  bool dialog_;
  bool given_;  // a child filling the client area of another program's window
  bool hideCursor_;
  COLORREF background_;
  DWORD style_ = 0;
  DWORD exStyle_ = 0;
  ScreenRect designBounds_;  // a dialog's client area at 96 DPI
  std::shared_ptr<DialogFrame> frame_;
  HWND lastFocus_ = nullptr;
  HWND owner_ = nullptr;         // another program's window that owns the dialog
  bool ownerDisabled_ = false;   // by us, while the dialog is shown
  int nextControlId_ = 100;  // never IDOK or IDCANCEL

  // The frame buffer: a 32-bit top-down DIB section selected into its own DC.
  HBITMAP section_ = nullptr;
  HDC sectionDc_ = nullptr;
  HGDIOBJ sectionDcOld_ = nullptr;
  PixelBuffer pixels_;
  bool presented_ = false;
};

}  // namespace rupomo::platform::win32
