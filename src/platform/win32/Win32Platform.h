// The Windows backend of the platform interface.
//
// Implements: the process services (module path, the instance mutex, message
// boxes, bitmap resources, where the settings file may live: a probe file
// for a folder's write access, %APPDATA% for the user's own file), the hidden application window and its styles,
// the desktop services of the snapshot and the window walk, the saver's
// topmost borderless window and the settings dialog with native controls
// (Win32Window.h, Win32Controls.h), timers on a message-only window, and the
// message loop. The program's texts follow the user's interface language:
// Japanese (the table made from po/ja.po) or English.
// Does not implement: any drawing of its own beyond showing whole frames and
// the dialog's system colours; files (the portable INI code reads and writes
// the settings file itself). The settings' preview ("/p <window>") is a child
// window of the given one, the WindowKind::Given of this backend.
//
// One deliberate difference from the plain Win32 calls: the desktop window's
// rectangle is reported as the whole virtual screen (all monitors), not the
// primary monitor, so the saver covers every monitor.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Win32Api.h"

namespace rupomo::platform::win32 {

class Win32Platform final : public Platform {
 public:
  explicit Win32Platform(HINSTANCE instance);
  ~Win32Platform() override;
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  std::string ExeName() override;
  bool CreateInstanceMutex(const std::string& name) override;
  MessageBoxResult MessageBox(const std::string& text, const std::string& caption,
                              MessageBoxStyle flags) override;
  std::string Translate(const std::string& english) override;
  std::vector<std::uint8_t> BitmapResource(const std::string& name) override;
  bool FolderWritable(const std::string& folder) override;
  std::string UserSettingsFile() override;

  WndHandle ApplicationHandle() override;
  std::int32_t GetWindowLong(WndHandle window, WindowLongIndex index) override;
  void SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) override;

  int ShowCursor(bool show) override;
  WndHandle GetDesktopWindow() override;
  bool GetWindowRect(WndHandle window, ScreenRect& rect) override;
  std::unique_ptr<DeviceContext> GetDC(WndHandle window) override;
  WndHandle GetTopWindow() override;
  WndHandle GetNextWindow(WndHandle window) override;
  bool IsWindowVisible(WndHandle window) override;
  bool ShowWindow(WndHandle window, ShowCommand command) override;
  // The settings' preview: a child window (Win32Window) in any existing
  // window, over the screen's picture shrunk to it.
  bool CanPreviewIn(WndHandle window) override;
  bool GivenDesktopPicture(WndHandle window, PixelBuffer dst) override;
  // The primary monitor's DPI, to the nearest multiple of 96.
  std::int32_t DisplayScale() override;

  std::unique_ptr<Window> CreateWindow(const WindowSpec& spec, WindowEvents& events) override;
  std::unique_ptr<Timer> CreateTimer(std::uint32_t milliseconds,
                                     std::function<void()> onTimer) override;

  void RunMessageLoop(const std::function<bool()>& terminated) override;
  void ProcessMessages() override;

  // For the backend's own windows and timers.
  HINSTANCE Instance() const { return instance_; }
  HWND AppWindow();
  // An exception that left an event handler inside a window procedure or a
  // timer callback. It must not unwind through system frames, so it is kept
  // here and raised again from the message loop that dispatched it.
  void KeepCallbackError(std::exception_ptr error) noexcept;
  void WindowOpened() { ++openWindows_; }
  void WindowClosed() { --openWindows_; }
  // Starts or restarts timer id; 0 milliseconds stops it.
  void ArmTimer(UINT_PTR id, std::uint32_t milliseconds);
  void DropTimer(UINT_PTR id);

 private:
  static LRESULT CALLBACK TimerSinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  void Dispatch(MSG& message);
  void RaiseKeptError();
  bool NothingCanArrive() const;

  HINSTANCE instance_;
  HWND appWindow_ = nullptr;
  HWND timerSink_ = nullptr;
  std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> timers_;
  std::set<UINT_PTR> runningTimers_;  // those with an interval above 0
  UINT_PTR nextTimerId_ = 1;
  int openWindows_ = 0;
  std::exception_ptr keptError_;
};

}  // namespace rupomo::platform::win32
