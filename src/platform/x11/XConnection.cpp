// The backend's Xlib connection and the process's Xlib error handlers.
// See XConnection.h.
#include "XConnection.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DisplayUnavailable.h"
#include "XPixels.h"

namespace rupomo::platform::x11 {

using linuxdesktop::DisplayUnavailable;
namespace {

// Tries at opening the display, and the pause between two: a quarter of a
// second in all, which a display with no server at all also costs.
constexpr int kOpenAttempts = 6;
constexpr useconds_t kOpenRetryMicroseconds = 50000;

// Xlib's handlers are per process; these are the connections ours serve.
std::vector<XConnection*> connections;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIOErrorHandler = nullptr;
Display* toolkitDisplay = nullptr;

XConnection* Lookup(Display* display) {
  for (XConnection* c : connections)
    if (c->Dpy() == display) return c;
  return nullptr;
}

// A closing FILE* for the temporary file that catches what Xlib prints.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// XOpenDisplay prints the server's refusal ("Authorization required...") on
// stderr itself. That text is caught here and becomes part of our one line.
Display* OpenQuietly(const std::string& name, std::string& said) {
  std::unique_ptr<std::FILE, FileCloser> sink(std::tmpfile());
  int saved = sink ? dup(STDERR_FILENO) : -1;
  if (saved < 0) return XOpenDisplay(name.c_str());
  std::fflush(stderr);
  dup2(fileno(sink.get()), STDERR_FILENO);
  Display* display = XOpenDisplay(name.c_str());
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::rewind(sink.get());
  int c;
  while ((c = std::fgetc(sink.get())) != EOF) said += c == '\n' ? ' ' : static_cast<char>(c);
  while (!said.empty() && said.back() == ' ') said.pop_back();
  return display;
}

// A server that hangs up is a failure to report (the retry below, or the
// I/O error handler's normal close), not a reason for a write on its
// socket to end the process by SIGPIPE. A disposition someone else chose
// stays.
void IgnoreBrokenPipes() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

}  // namespace

XConnection::~XConnection() {
  if (display_ == nullptr) return;
  if (blankCursor_ != 0 && !lost_) XFreeCursor(display_, blankCursor_);
  // XCloseDisplay skips the server when the connection is already dead.
  XCloseDisplay(display_);
  for (auto it = connections.begin(); it != connections.end(); ++it) {
    if (*it == this) {
      connections.erase(it);
      break;
    }
  }
}

void XConnection::Open() {
  if (display_ != nullptr) {
    if (lost_) throw DisplayUnavailable("lost the connection to the display " + name_);
    return;
  }
  const char* env = std::getenv("DISPLAY");
  if (env == nullptr || env[0] == '\0')
    throw DisplayUnavailable("no display to show a window on: DISPLAY is not set");
  IgnoreBrokenPipes();
  std::string said;
  Display* display = OpenQuietly(env, said);
  // A server that is resetting (an Xvfb whose last client just left) takes
  // the connection and hangs up before it replies; a moment later it answers
  // again. A refusal with a reason is final.
  for (int attempt = 1; display == nullptr && said.empty() && attempt < kOpenAttempts; ++attempt) {
    usleep(kOpenRetryMicroseconds);
    display = OpenQuietly(env, said);
  }
  if (display == nullptr)
    throw DisplayUnavailable("cannot open display " + std::string(env) +
                             (said.empty() ? "" : " (" + said + ")"));
  display_ = display;
  name_ = env;
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  connections.push_back(this);
  InstallHandlers();
  XSetIOErrorExitHandler(display_, OnIOErrorExit, this);
  shm_ = XShmQueryExtension(display_) == True;
}

Visual* XConnection::ScreenVisual() const { return DefaultVisual(display_, screen_); }
int XConnection::ScreenDepth() const { return DefaultDepth(display_, screen_); }

unsigned long XConnection::PixelOf(std::uint32_t rgb) const {
  Visual* visual = ScreenVisual();
  if (visual->c_class == TrueColor || visual->c_class == DirectColor)
    return PackRgb(rgb, visual->red_mask, visual->green_mask, visual->blue_mask);
  return (rgb & 0xFFFFFF) == 0 ? BlackPixel(display_, screen_) : WhitePixel(display_, screen_);
}

Cursor XConnection::BlankCursor() {
  if (blankCursor_ == 0 && Usable()) {
    char bits[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display_, root_, bits, 1, 1);
    XColor black{};
    blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display_, empty);
  }
  return blankCursor_;
}

XConnection::ErrorTrap::ErrorTrap(XConnection& connection)
    : connection_(connection), outer_(connection.trap_) {
  if (connection_.Usable()) XSync(connection_.display_, False);  // older errors are not ours
  connection_.trap_ = this;
}

XConnection::ErrorTrap::~ErrorTrap() {
  if (connection_.Usable()) XSync(connection_.display_, False);
  connection_.trap_ = outer_;
}

bool XConnection::ErrorTrap::Failed() {
  if (connection_.Usable()) XSync(connection_.display_, False);
  return failed_ || connection_.lost_;
}

// Only the events Xlib holds count; what is buffered is sent first (see
// Flush in XConnection.h).
bool XConnection::FlushAndCheckWork() {
  if (!Usable()) return false;
  if (NextRequest(display_) != flushedUpTo_) Flush();
  return !lost_ && XEventsQueued(display_, QueuedAlready) > 0;
}

// When the loop's poll found the socket readable, or once a pass while a
// frame timer runs.
bool XConnection::ReadAndCheckWork() {
  if (!Usable()) return false;
  const int queued = XEventsQueued(display_, QueuedAfterReading);
  return !lost_ && queued > 0;
}

void XConnection::Flush() {
  if (!Usable()) return;
  XFlush(display_);
  flushedUpTo_ = NextRequest(display_);
}

void XConnection::DispatchPending() {
  // XNextEvent is only called with an event queued: on a dead connection it
  // would find none and crash.
  // Only what Xlib has read already: more on the socket wakes the loop's
  // poll again, so no read here finds nothing.
  while (!lost_ && XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    auto it = targets_.find(event.xany.window);
    if (it != targets_.end()) it->second->HandleXEvent(event);
  }
}

void XConnection::ReportLost() {
  // A target may watch several windows (the saver its own and the root):
  // told once.
  std::vector<XEventTarget*> told;
  for (auto& [window, target] : targets_)
    if (std::find(told.begin(), told.end(), target) == told.end()) told.push_back(target);
  for (XEventTarget* target : told) {
    // A window closed by an earlier one's close is gone from the map.
    bool stillThere = false;
    for (auto& [window, t] : targets_) stillThere = stillThere || t == target;
    if (stillThere) target->DisplayLost();
  }
}

void XConnection::InstallHandlers() {
  XErrorHandler previous = XSetErrorHandler(OnError);
  if (previous != OnError) previousErrorHandler = previous;
  XIOErrorHandler previousIO = XSetIOErrorHandler(OnIOError);
  if (previousIO != OnIOError) previousIOErrorHandler = previousIO;
}

void XConnection::SetToolkitDisplay(Display* display) { toolkitDisplay = display; }

int XConnection::OnError(Display* display, XErrorEvent* error) {
  if (XConnection* connection = Lookup(display)) {
    // Untrapped errors on our connection (a window that vanished under a
    // request) are not worth ending the saver for.
    ErrorTrap* trap = connection->trap_;
    if (trap != nullptr && !trap->failed_) {
      trap->failed_ = true;
      trap->code_ = error->error_code;
      char text[256] = "";
      XGetErrorText(display, error->error_code, text, sizeof text);
      trap->reason_ = std::string(text) + " in request " + std::to_string(error->request_code);
    }
    return 0;
  }
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

int XConnection::OnIOError(Display* display) {
  if (XConnection* connection = Lookup(display)) {
    connection->lost_ = true;
    return 0;  // OnIOErrorExit returns too, so Xlib does not exit
  }
  if (display == toolkitDisplay) {
    // GTK's connection: the dialog cannot go on, and there is nothing of
    // ours on the screen to give back.
    static const char line[] = "rupomosaver: lost the connection to the display\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(0);
  }
  return previousIOErrorHandler != nullptr ? previousIOErrorHandler(display) : 0;
}

void XConnection::OnIOErrorExit(Display*, void* self) { static_cast<XConnection*>(self)->lost_ = true; }

}  // namespace rupomo::platform::x11
