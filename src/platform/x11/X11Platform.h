// The X11 desktop backend: the platform interface on a Linux desktop.
//
// Implements every call. The saver's window, the desktop snapshot (MIT-SHM
// or XGetImage of the root) and the window walk (the root's children in
// stacking order) use the backend's own Xlib connection; dialogs and message
// boxes use GTK 3. One GLib loop serves both, with the timers and the
// termination signals. The display is reached only when a call needs it,
// and DisplayUnavailable is thrown when it cannot be. The single-instance
// mutex is a per-user flock. The application window is a handle without a
// window: its extended style is only remembered. A window we are given
// (XGivenWindow.h) is drawn into as it is, over the screenshot its daemon
// keeps with it (DaemonScreenshot.h). The user's settings file follows the
// XDG base directories.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DisplayUnavailable.h"
#include "EventLoop.h"
#include "InstanceLock.h"
#include "WindowHost.h"
#include "XConnection.h"
#include "platform/Platform.h"

typedef struct _GtkWidget GtkWidget;

namespace rupomo::platform::x11 {

class X11Platform final : public Platform, private WindowHost {
 public:
  X11Platform();
  ~X11Platform() override;

  // SIGTERM, SIGINT and SIGHUP then ask the open windows to close (and close
  // an open message box), so that the program ends through its own close.
  void CatchTerminationSignals();

  std::string ExeName() override;
  bool CreateInstanceMutex(const std::string& name) override;
  MessageBoxResult MessageBox(const std::string& text, const std::string& caption, MessageBoxStyle flags) override;
  std::vector<std::uint8_t> BitmapResource(const std::string& name) override;

  bool FolderWritable(const std::string& folder) override;
  std::string UserSettingsFile() override;

  WndHandle ApplicationHandle() override { return kApplicationHandle; }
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
  bool GivenDesktopPicture(WndHandle window, PixelBuffer dst) override;

  std::unique_ptr<Window> CreateWindow(const WindowSpec& spec, WindowEvents& events) override;
  std::unique_ptr<Timer> CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) override;

  void RunMessageLoop(const std::function<bool()>& terminated) override;
  void ProcessMessages() override;

  // X ids use 29 bits; a handle with bit 30 set is never a real window.
  static constexpr WndHandle kApplicationHandle = 0x40000001;

 private:
  // WindowHost
  EventLoop& Loop() override { return loop_; }
  XConnection& X() override;
  int CursorCount() const override { return cursorCount_; }
  void AddWindow(HostedWindow& window) override { windows_.push_back(&window); }
  void RemoveWindow(HostedWindow& window) override;
  void WindowShown() override;

  void EnsureGtk();
  void OnTerminationSignal();
  void CloseEverything();
  std::vector<::Window> StackingOrder();
  bool SomethingCanArrive() const;

  XConnection x_;
  EventLoop loop_;
  InstanceLocks locks_;
  bool gtkReady_ = false;
  int cursorCount_ = 0;
  std::map<WndHandle, std::int32_t> exStyles_;
  std::vector<HostedWindow*> windows_;
  std::vector<GtkWidget*> messageBoxes_;
  int signalFd_ = -1;
  bool closePending_ = false;  // a signal came while nothing could take it
  guint pendingClose_ = 0;     // the idle that delivers it once a window shows
};

}  // namespace rupomo::platform::x11
