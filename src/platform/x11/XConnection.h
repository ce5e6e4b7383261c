// The backend's own Xlib connection (separate from GTK's), opened on first
// use so that modes without a window never touch the display.
//
// It owns the Xlib error handling of the process: a protocol error on this
// connection is recorded for whoever is trapping errors instead of ending the
// program, and losing the server marks the connection lost instead of
// exiting, so the windows can still close in order. Errors on GTK's
// connection go to GTK's handler; losing GTK's connection ends the process
// with one line on stderr. It does not keep a second connection or reconnect.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <string>

#include "EventLoop.h"

namespace rupomo::platform::x11 {

// A window of ours that receives the events of its X window.
class XEventTarget {
 public:
  virtual void HandleXEvent(const XEvent& event) = 0;
  virtual void DisplayLost() = 0;

 protected:
  ~XEventTarget() = default;
};

class XConnection final : public linuxdesktop::LoopConnection {
 public:
  XConnection() = default;
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  ~XConnection();

  // Opens the display named by $DISPLAY unless it is open. Throws
  // DisplayUnavailable naming the problem in one line.
  void Open();
  bool IsOpen() const { return display_ != nullptr; }
  // The server went away; every call that would talk to it is skipped.
  bool Lost() const override { return lost_; }
  // Open and not lost.
  bool Usable() const { return display_ != nullptr && !lost_; }

  Display* Dpy() const { return display_; }
  ::Window Root() const { return root_; }
  int ScreenNumber() const { return screen_; }
  Visual* ScreenVisual() const;
  int ScreenDepth() const;
  int Fd() const override { return display_ != nullptr ? ConnectionNumber(display_) : -1; }
  const std::string& Name() const { return name_; }

  // Whether frames and snapshots may go through MIT-SHM. Turned off for good
  // when attaching a segment fails (a remote server, for instance).
  bool ShmUsable() const { return shm_; }
  void DisableShm() { shm_ = false; }

  // The pixel value of 0x00RRGGBB on the default visual.
  unsigned long PixelOf(std::uint32_t rgb) const;
  // A cursor with no visible pixel.
  Cursor BlankCursor();

  // Records the protocol errors raised while it lives. Failed() waits for the
  // server to answer everything sent so far.
  class ErrorTrap {
   public:
    explicit ErrorTrap(XConnection& connection);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    bool Failed();
    // The first error's code (0 for none) and the server's words for it,
    // with the request that raised it.
    int Code() const { return code_; }
    const std::string& Reason() const { return reason_; }

   private:
    XConnection& connection_;
    ErrorTrap* outer_;
    bool failed_ = false;
    int code_ = 0;
    std::string reason_;
    friend class XConnection;
  };

  // Event routing to our windows.
  void AddTarget(::Window window, XEventTarget& target) { targets_[window] = &target; }
  void RemoveTarget(::Window window) { targets_.erase(window); }

  // For the event loop (LoopConnection): whether events wait, handing them
  // to their windows, and telling the windows once the server is gone.
  bool FlushAndCheckWork() override;
  bool ReadAndCheckWork() override;
  void DispatchPending() override;
  void ReportLost() override;

  // Sends what Xlib holds. The loop flushes before it sleeps only when
  // requests were made since the last Flush(): XFlush also reads the socket.
  void Flush();

  // Puts our handlers back on top after GTK installed its own, keeping GTK's
  // for GTK's connection.
  static void InstallHandlers();
  // GTK's connection, whose loss ends the process.
  static void SetToolkitDisplay(Display* display);

 private:
  static int OnError(Display* display, XErrorEvent* error);
  static int OnIOError(Display* display);
  static void OnIOErrorExit(Display* display, void* self);

  Display* display_ = nullptr;
  std::string name_;
  ::Window root_ = 0;
  int screen_ = 0;
  bool shm_ = false;
  bool lost_ = false;
  unsigned long flushedUpTo_ = 0;  // NextRequest() at the last Flush()
  Cursor blankCursor_ = 0;
  ErrorTrap* trap_ = nullptr;
  std::map<::Window, XEventTarget*> targets_;
};

}  // namespace rupomo::platform::x11
