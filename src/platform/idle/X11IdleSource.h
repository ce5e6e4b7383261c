// The idle source of an X11 session without a screen-saver daemon: the X
// server's own screen saver, through the MIT-SCREEN-SAVER extension. The
// watcher sets the server's saver timeout to its wait and registers an
// input-only window as the server's saver, so that the server blanks
// nothing and only says when its saver would start. What holds the server's
// saver off (XResetScreenSaver, XScreenSaverSuspend, as video players call
// them) therefore holds ours off too. The server's former timeout comes back
// when the watcher ends. Its own connection; draws nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "IdleWatcher.h"

typedef struct _XDisplay Display;

namespace rupomo::platform::idle {

// XScreenSaver's daemon runs on the display: it runs the savers there.
struct XScreenSaverDaemonRuns {};

class X11IdleSource final : public IdleSource {
 public:
  // $DISPLAY with MIT-SCREEN-SAVER; null otherwise, with missing saying what
  // was not there. Throws XScreenSaverDaemonRuns. onLost: the server went away.
  static std::unique_ptr<X11IdleSource> Connect(std::function<void()> onLost, std::string& missing);
  ~X11IdleSource() override;

  std::string Name() const override { return "X11 MIT-SCREEN-SAVER"; }
  void Start(std::uint32_t waitMs, std::function<void()> onIdle) override;
  void Restart() override;
  void SaverStarting() override;

 private:
  X11IdleSource(Display* display, std::function<void()> onLost);
  void ReadEvents();
  static int OnReadable(int fd, unsigned condition, void* self);

  Display* display_;
  std::function<void()> onLost_;
  std::function<void()> onIdle_;
  int eventBase_ = 0;
  bool attributesSet_ = false;
  bool settingsTaken_ = false;  // the server's saver settings, to put back
  int formerTimeout_ = 0, formerInterval_ = 0, formerBlanking_ = 0, formerExposures_ = 0;
  unsigned watch_ = 0;
};

}  // namespace rupomo::platform::idle
