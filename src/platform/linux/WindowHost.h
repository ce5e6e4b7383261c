// What a Linux backend's windows need from the platform object that made
// them: the loop, the pointer's display count, and a list of open windows
// that a termination signal closes and the restart signal restarts.
// Internal to the backends.
#pragma once

#include <string>

namespace rupomo::platform::linuxdesktop {

class EventLoop;

class HostedWindow {
 public:
  // A termination signal arrived: ask the owner to close the window.
  virtual void RequestClose() = 0;
  // The restart signal arrived: ask the owner to start its show afresh.
  virtual void RequestRestart() {}
  // Whether anything can still arrive for the window (its display is alive).
  virtual bool CanReceive() const = 0;
  virtual void CursorCountChanged() {}

 protected:
  ~HostedWindow() = default;
};

class WindowHost {
 public:
  virtual EventLoop& Loop() = 0;
  virtual int CursorCount() const = 0;
  virtual void AddWindow(HostedWindow& window) = 0;
  virtual void RemoveWindow(HostedWindow& window) = 0;
  // A window was shown: a termination signal that came while no window was
  // there is delivered now.
  virtual void WindowShown() = 0;
  // The run cannot go on (a window that cannot be drawn, a keyboard another
  // program holds): says why on stderr, closes every window from the loop,
  // and the program ends with status 1. Nothing is shown any more.
  virtual void EndWithError(const std::string& reason) = 0;
  virtual bool Ending() const = 0;
  // The input whose handler runs now ("a key", from ReportInput in
  // WindowInput.h), or nullptr; a window hidden meanwhile tells
  // WindowHiding(). With RUPOMOSAVER_SAY_END set, the program then says on
  // stderr which input closed it: a saver that seems to end by itself shows
  // what it took for input (a restless mouse, say).
  virtual void HandlingInput(const char* input) = 0;
  virtual void WindowHiding() = 0;

 protected:
  ~WindowHost() = default;
};

}  // namespace rupomo::platform::linuxdesktop
