// What both Linux backends' platform objects share: the program file, the
// per-user instance lock, GTK 3 message boxes and dialogs, the XDG settings
// file, the idle watcher's autostart entry, the remembered window styles,
// the pointer's display count, timers,
// the one GLib loop with the termination signals, and the program's texts
// from its gettext catalogue in the user's message language
// (GettextCatalogue.h). A backend adds its
// display: the saver's window, the desktop's picture and the window walk.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DisplayUnavailable.h"
#include "EventLoop.h"
#include "GettextCatalogue.h"
#include "InstanceLock.h"
#include "MadeUpHandles.h"
#include "WindowHost.h"
#include "platform/Platform.h"

typedef struct _GtkWidget GtkWidget;

namespace rupomo::platform::linuxdesktop {

// The user's home folder: $HOME, else the password database's; "" if none.
std::string HomeFolder();

class LinuxPlatform : public Platform, protected WindowHost {
 public:
  LinuxPlatform() = default;
  ~LinuxPlatform() override;

  // SIGTERM, SIGINT and SIGHUP then ask the open windows to close (and close
  // an open message box), so that the program ends through its own close.
  // Before anything is shown, the program's main has them end it at once
  // (EndAtOnceUntilShown): with status 0, or by the signal (a hack).
  enum class EarlyEnd { ThroughTheLoop, WithStatusZero, BySignal };
  void CatchTerminationSignals(EarlyEnd early = EarlyEnd::ThroughTheLoop);
  // SIGUSR1 then asks the open windows to start afresh (a hack's show, when
  // xsecurelock's password prompt closes). Call CatchTerminationSignals first.
  void CatchRestartSignal();
  // The termination signal that asked the windows to close, or 0.
  int TerminationSignal() const { return terminationSignal_; }
  // The signal pipe's reading end (-1 before CatchTerminationSignals): a
  // wait outside the loop ends early when it becomes readable.
  int SignalFd() const { return signalFd_; }

  std::string ExeName() override;
  bool CreateInstanceMutex(const std::string& name) override;
  MessageBoxResult MessageBox(const std::string& text, const std::string& caption, MessageBoxStyle flags) override;
  std::string Translate(const std::string& english) override;
  std::vector<std::uint8_t> BitmapResource(const std::string& name) override;

  bool FolderWritable(const std::string& folder) override;
  // As the platform's, with an early end deferred until the file is whole.
  FileWriteResult WritePrivateProfileString(const std::string& section, const std::string& key,
                                            const std::string& value, const std::string& fileName) override;
  FileWriteResult CreateFolder(const std::string& folder) override;
  std::string UserSettingsFile() override;

  // The user's autostart entry of the idle watcher (AutostartEntry.h).
  bool OffersIdleStart() override { return true; }
  IdleStart ReadIdleStart() override;
  FileWriteResult WriteIdleStart(const IdleStart& choice) override;
  std::string IdleStartFile() override;

  WndHandle ApplicationHandle() override { return kApplicationHandle; }
  std::int32_t GetWindowLong(WndHandle window, WindowLongIndex index) override;
  void SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) override;

  int ShowCursor(bool show) override;

  std::unique_ptr<Timer> CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) override;

  void RunMessageLoop(const std::function<bool()>& terminated) override;
  void ProcessMessages() override;
  // A failure ended the run (see WindowHost::EndWithError): the program's
  // status is 1.
  bool Failed() const { return failed_; }

 protected:
  // GTK started on the backend's display; throws DisplayUnavailable.
  void EnsureGtk();
  std::unique_ptr<Window> CreateDialogWindow(const WindowSpec& spec, WindowEvents& events);

  // Before GTK starts: the backend opens its own connection first (its
  // error names the problem best) and picks GDK's backend. After: what the
  // backend takes from GTK's display. The text when GTK cannot start.
  virtual void BeforeGtk() {}
  virtual void AfterGtk() {}
  virtual std::string GtkUnavailableText() { return "GTK cannot start"; }
  // A dialog's handle, once its window is realized: the system's own where
  // the window walk knows its windows by it (an X id), else 0.
  virtual WndHandle DialogHandle(GtkWidget* /*dialog*/) { return 0; }
  // The termination signals are caught: their pipe, which the backend's own
  // waits for its display watch too.
  virtual void SignalsCaught(int /*signalFd*/) {}

  // WindowHost
  EventLoop& Loop() override { return loop_; }
  int CursorCount() const override { return cursorCount_; }
  void AddWindow(HostedWindow& window) override { windows_.push_back(&window); }
  void RemoveWindow(HostedWindow& window) override;
  void WindowShown() override;
  void EndWithError(const std::string& reason) override;
  bool Ending() const override { return failed_; }
  void HandlingInput(const char* input) override { inputInHand_ = input; }
  void WindowHiding() override;

  EventLoop loop_;

 private:
  void OnCaughtSignals();
  // The first window or message box is shown: signals go through the loop.
  void SomethingShown();
  void CloseEverything();
  // Closes everything from the loop, once however often it is asked.
  void CloseEverythingFromLoop();
  bool SomethingCanArrive() const;

  InstanceLocks locks_;
  std::unique_ptr<GettextCatalogue> catalogue_;  // bound at the first text
  bool gtkReady_ = false;
  int cursorCount_ = 0;
  std::map<WndHandle, std::int32_t> exStyles_;
  std::vector<HostedWindow*> windows_;
  std::vector<GtkWidget*> messageBoxes_;
  int signalFd_ = -1;
  int terminationSignal_ = 0;
  bool closePending_ = false;  // a signal came while nothing could take it
  bool failed_ = false;
  bool shownOnce_ = false;
  guint closeFromLoop_ = 0;    // the idle of CloseEverythingFromLoop()
  const char* inputInHand_ = nullptr;
};

}  // namespace rupomo::platform::linuxdesktop
