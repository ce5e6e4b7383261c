// The idle source of a Wayland session: its own connection to the
// compositor, with only the seat and an idle protocol bound. Prefers
// ext-idle-notify-v1 (KWin 5.27, wlroots 0.16 and later), whose notification
// respects idle inhibitors, and takes org_kde_kwin_idle (sway 1.7, older
// wlroots) where that is all there is. Does not draw anything.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "IdleWatcher.h"

struct wl_display;

namespace rupomo::platform::idle {

class WaylandIdleSource final : public IdleSource {
 public:
  // The compositor that $WAYLAND_DISPLAY names, with a seat and an idle
  // protocol; null otherwise, with missing saying what was not there and
  // answered whether a compositor answered at all. onLost: the compositor
  // went away.
  static std::unique_ptr<WaylandIdleSource> Connect(std::function<void()> onLost, std::string& missing,
                                                    bool& answered);
  ~WaylandIdleSource() override;

  std::string Name() const override;
  void Start(std::uint32_t waitMs, std::function<void()> onIdle) override;
  void Restart() override;

  struct Globals;  // what the registry offered

 private:
  WaylandIdleSource(wl_display* display, std::unique_ptr<Globals> globals, std::function<void()> onLost);
  void Arm();
  void Disarm();
  void Flush();
  static int OnReadable(int fd, unsigned condition, void* self);

  wl_display* display_;
  std::unique_ptr<Globals> globals_;
  std::function<void()> onLost_;
  std::function<void()> onIdle_;
  std::uint32_t waitMs_ = 0;
  unsigned watch_ = 0;  // the GLib source of the socket
};

}  // namespace rupomo::platform::idle
