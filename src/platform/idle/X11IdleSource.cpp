// The X11 idle source. See X11IdleSource.h.
#include "X11IdleSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdlib>

namespace rupomo::platform::idle {
namespace {

// Xlib ends the process after this handler; the watcher's own way out is
// OnReadable's, which notices the closed socket first. This one keeps the
// promise of status 0 for the rare loss in the middle of a request.
std::function<void()>* lostHandler = nullptr;

extern "C" int OnIoError(Display*) {
  if (lostHandler != nullptr && *lostHandler) (*lostHandler)();
  std::_Exit(0);
}

bool DaemonRuns(Display* display) {
  const Atom version = XInternAtom(display, "_SCREENSAVER_VERSION", True);
  if (version == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, DefaultRootWindow(display), version, 0, 0, False, AnyPropertyType,
                                        &type, &format, &items, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

}  // namespace

std::unique_ptr<X11IdleSource> X11IdleSource::Connect(std::function<void()> onLost, std::string& missing) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    missing = "no X display";
    return nullptr;
  }
  int eventBase = 0, errorBase = 0;
  if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
    XCloseDisplay(display);
    missing = "an X display without the MIT-SCREEN-SAVER extension";
    return nullptr;
  }
  if (DaemonRuns(display)) {
    XCloseDisplay(display);
    throw XScreenSaverDaemonRuns{};
  }
  std::unique_ptr<X11IdleSource> source(new X11IdleSource(display, std::move(onLost)));
  source->eventBase_ = eventBase;
  return source;
}

X11IdleSource::X11IdleSource(Display* display, std::function<void()> onLost)
    : display_(display), onLost_(std::move(onLost)) {
  lostHandler = &onLost_;
  XSetIOErrorHandler(OnIoError);
  watch_ = g_unix_fd_add(ConnectionNumber(display_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                         reinterpret_cast<GUnixFDSourceFunc>(&X11IdleSource::OnReadable), this);
}

X11IdleSource::~X11IdleSource() {
  if (watch_ != 0) g_source_remove(watch_);
  if (display_ != nullptr) {
    if (attributesSet_) XScreenSaverUnsetAttributes(display_, DefaultRootWindow(display_));
    if (settingsTaken_) XSetScreenSaver(display_, formerTimeout_, formerInterval_, formerBlanking_, formerExposures_);
    XCloseDisplay(display_);
  }
  lostHandler = nullptr;
}

void X11IdleSource::Start(std::uint32_t waitMs, std::function<void()> onIdle) {
  onIdle_ = std::move(onIdle);
  // Read only now: a watcher this one replaced has put the user's back.
  XGetScreenSaver(display_, &formerTimeout_, &formerInterval_, &formerBlanking_, &formerExposures_);
  settingsTaken_ = true;
  const Window root = DefaultRootWindow(display_);
  // Our window in place of the server's blanking: input-only, one pixel out
  // of sight, so the server's saver shows nothing and takes no input.
  XSetWindowAttributes attributes{};
  XScreenSaverSetAttributes(display_, root, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
  attributesSet_ = true;
  XScreenSaverSelectInput(display_, root, ScreenSaverNotifyMask);
  // The server counts whole seconds; no cycling while it is "on".
  const int seconds = static_cast<int>(std::ceil(waitMs / 1000.0));
  XSetScreenSaver(display_, seconds < 1 ? 1 : seconds, 0, DontPreferBlanking, AllowExposures);
  XFlush(display_);
}

void X11IdleSource::Restart() {
  // A reset starts the server's timer afresh, as input does.
  XResetScreenSaver(display_);
  XFlush(display_);
}

void X11IdleSource::SaverStarting() {
  // The server keeps its saver's window above every other, where the saver
  // would take it for a window to hide and be lost under it: turned off
  // first. That counts as activity for the server (and its DPMS) once, at
  // the saver's start; later turns while the saver shows are left alone.
  XForceScreenSaver(display_, ScreenSaverReset);
  XFlush(display_);
}

void X11IdleSource::ReadEvents() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type != eventBase_ + ScreenSaverNotify) continue;
    const auto& notify = reinterpret_cast<const XScreenSaverNotifyEvent&>(event);
    if (notify.state == ScreenSaverOn && onIdle_) onIdle_();
  }
}

int X11IdleSource::OnReadable(int fd, unsigned, void* data) {
  auto* self = static_cast<X11IdleSource*>(data);
  // A closed socket reads as 0 bytes: the server is gone. Noticed here, the
  // watcher ends by its own way instead of Xlib's.
  char byte;
  if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
    self->watch_ = 0;
    // Nothing is left to restore on a server that went; Xlib's structures
    // stay until the process ends, a few milliseconds later.
    self->display_ = nullptr;
    if (self->onLost_) self->onLost_();
    return G_SOURCE_REMOVE;
  }
  self->ReadEvents();
  return G_SOURCE_CONTINUE;
}

}  // namespace rupomo::platform::idle
