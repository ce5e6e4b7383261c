// The X11 backend's platform object. See X11Platform.h.
#include "X11Platform.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "DaemonScreenshot.h"
#include "EmbeddedAssets.h"
#include "GtkForm.h"
#include "TerminationSignals.h"
#include "XGivenWindow.h"
#include "XPixels.h"
#include "XlibWindow.h"

namespace rupomo::platform::x11 {
namespace {

class ScreenDC final : public DeviceContext {
 public:
  ScreenDC(XConnection& connection, std::int32_t left, std::int32_t top)
      : connection_(connection), left_(left), top_(top) {}
  void CopyFromScreen(PixelBuffer dst, std::int32_t srcX, std::int32_t srcY) override {
    ReadScreen(connection_, dst, left_ + srcX, top_ + srcY);
  }

 private:
  XConnection& connection_;
  std::int32_t left_;
  std::int32_t top_;
};

}  // namespace

X11Platform::X11Platform() = default;

// Our windows are gone by now (their owners go first); the loop's sources
// go before the connection they read.
X11Platform::~X11Platform() {
  if (pendingClose_ != 0) g_source_remove(pendingClose_);
  for (GtkWidget* box : messageBoxes_) gtk_widget_destroy(box);
}

void X11Platform::CatchTerminationSignals() {
  signalFd_ = x11::CatchTerminationSignals();
  loop_.WatchFd(signalFd_, [this] { OnTerminationSignal(); });
}

XConnection& X11Platform::X() {
  if (!x_.IsOpen()) {
    x_.Open();
    loop_.WatchX(x_);
  }
  return x_;
}

void X11Platform::EnsureGtk() {
  if (gtkReady_) return;
  // Our own connection first: when the display cannot be reached, its error
  // is the one that names the problem.
  XConnection& connection = X();
  gdk_set_allowed_backends("x11");  // the window walk and the grabs are X11's
  gtk_disable_setlocale();           // numbers and texts stay in the "C" locale's rules
  if (!gtk_init_check(nullptr, nullptr))
    throw DisplayUnavailable("GTK cannot start on display " + connection.Name());
  XConnection::InstallHandlers();
  GdkDisplay* toolkit = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(toolkit)) XConnection::SetToolkitDisplay(gdk_x11_display_get_xdisplay(toolkit));
  // A click in a scroll bar's trough steps it by one, as on the system the
  // dialog was designed for, instead of jumping there.
  g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
  gtkReady_ = true;
}

std::string X11Platform::ExeName() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

bool X11Platform::CreateInstanceMutex(const std::string& name) { return locks_.Acquire(name); }

MessageBoxResult X11Platform::MessageBox(const std::string& text, const std::string& caption,
                                         MessageBoxStyle flags) {
  // A request to end that nothing could take yet is not kept waiting behind
  // a box: the box is not shown, and the request stays for the windows.
  if (closePending_) return MessageBoxResult::Ok;
  EnsureGtk();
  GtkMessageType type = HasStyle(flags, MessageBoxStyle::IconError) ? GTK_MESSAGE_ERROR : GTK_MESSAGE_OTHER;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  messageBoxes_.push_back(box);
  gtk_dialog_run(GTK_DIALOG(box));
  messageBoxes_.erase(std::find(messageBoxes_.begin(), messageBoxes_.end(), box));
  gtk_widget_destroy(box);
  return MessageBoxResult::Ok;  // the only button; closing the box counts as it too
}

std::vector<std::uint8_t> X11Platform::BitmapResource(const std::string& name) {
  return assets::EmbeddedBitmap(name);
}

bool X11Platform::FolderWritable(const std::string& folder) {
  // Creating a file there takes both write and search permission.
  return access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string X11Platform::UserSettingsFile() {
  // $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
  std::string base;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
      const passwd* entry = getpwuid(getuid());
      home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') return {};
    base = std::string(home) + "/.config";
  }
  return base + "/rupomosaver/rupomosaver.INI";
}

std::int32_t X11Platform::GetWindowLong(WndHandle window, WindowLongIndex index) {
  if (index != WindowLongIndex::ExStyle) return 0;
  auto it = exStyles_.find(window);
  return it != exStyles_.end() ? it->second : 0;
}

void X11Platform::SetWindowLong(WndHandle window, WindowLongIndex index, std::int32_t value) {
  // No taskbar to leave out on X11: the style is only remembered.
  if (index == WindowLongIndex::ExStyle) exStyles_[window] = value;
}

int X11Platform::ShowCursor(bool show) {
  cursorCount_ += show ? 1 : -1;
  for (HostedWindow* window : windows_) window->CursorCountChanged();
  return cursorCount_;
}

WndHandle X11Platform::GetDesktopWindow() { return static_cast<WndHandle>(X().Root()); }

bool X11Platform::GetWindowRect(WndHandle window, ScreenRect& rect) {
  XConnection& connection = X();
  if (window <= 0 || window == kApplicationHandle || !connection.Usable()) return false;
  XConnection::ErrorTrap trap(connection);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(connection.Dpy(), static_cast<::Window>(window), &attributes) == 0) return false;
  int left = 0;
  int top = 0;
  ::Window child = 0;
  XTranslateCoordinates(connection.Dpy(), static_cast<::Window>(window), connection.Root(), 0, 0, &left, &top,
                        &child);
  if (trap.Failed()) return false;
  rect = ScreenRect{left - attributes.border_width, top - attributes.border_width,
                    left + attributes.width + attributes.border_width,
                    top + attributes.height + attributes.border_width};
  return true;
}

std::unique_ptr<DeviceContext> X11Platform::GetDC(WndHandle window) {
  XConnection& connection = X();
  ScreenRect rect;
  if (window != 0 && static_cast<::Window>(window) != connection.Root() && !GetWindowRect(window, rect)) return nullptr;
  return std::make_unique<ScreenDC>(connection, rect.Left, rect.Top);
}

std::vector<::Window> X11Platform::StackingOrder() {
  XConnection& connection = X();
  std::vector<::Window> order;
  if (!connection.Usable()) return order;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(connection.Dpy(), connection.Root(), &root, &parent, &children, &count) == 0) return order;
  order.assign(children, children + count);  // bottom first
  if (children != nullptr) XFree(children);
  return order;
}

WndHandle X11Platform::GetTopWindow() {
  std::vector<::Window> order = StackingOrder();
  return order.empty() ? 0 : static_cast<WndHandle>(order.back());
}

WndHandle X11Platform::GetNextWindow(WndHandle window) {
  std::vector<::Window> order = StackingOrder();
  auto it = std::find(order.begin(), order.end(), static_cast<::Window>(window));
  if (window <= 0 || it == order.end() || it == order.begin()) return 0;
  return static_cast<WndHandle>(*(it - 1));
}

bool X11Platform::IsWindowVisible(WndHandle window) {
  XConnection& connection = X();
  if (window <= 0 || window == kApplicationHandle || !connection.Usable()) return false;
  XConnection::ErrorTrap trap(connection);
  XWindowAttributes attributes{};
  bool known = XGetWindowAttributes(connection.Dpy(), static_cast<::Window>(window), &attributes) != 0;
  return known && !trap.Failed() && attributes.map_state == IsViewable;
}

bool X11Platform::ShowWindow(WndHandle window, ShowCommand command) {
  bool wasVisible = IsWindowVisible(window);
  XConnection& connection = X();
  if (window <= 0 || window == kApplicationHandle || !connection.Usable()) return wasVisible;
  XConnection::ErrorTrap trap(connection);
  if (command == ShowCommand::Hide)
    XUnmapWindow(connection.Dpy(), static_cast<::Window>(window));
  else
    XMapWindow(connection.Dpy(), static_cast<::Window>(window));  // ShowNoActivate: mapped, not activated
  trap.Failed();
  return wasVisible;
}

bool X11Platform::GivenDesktopPicture(WndHandle window, PixelBuffer dst) {
  if (!DesktopImagesAllowed(ReadXScreenSaverSettings())) return false;
  return window > 0 && ReadDaemonScreenshot(X(), static_cast<::Window>(window), dst);
}

std::unique_ptr<Window> X11Platform::CreateWindow(const WindowSpec& spec, WindowEvents& events) {
  switch (spec.Kind) {
    case WindowKind::Saver:
      return std::make_unique<XlibWindow>(static_cast<WindowHost&>(*this), spec, events);
    case WindowKind::Given:
      return std::make_unique<XGivenWindow>(static_cast<WindowHost&>(*this), spec, events);
    case WindowKind::Dialog:
      break;
  }
  EnsureGtk();
  return std::make_unique<GtkFormWindow>(static_cast<WindowHost&>(*this), spec, events);
}

std::unique_ptr<Timer> X11Platform::CreateTimer(std::uint32_t milliseconds, std::function<void()> onTimer) {
  return loop_.CreateTimer(milliseconds, std::move(onTimer));
}

void X11Platform::RemoveWindow(HostedWindow& window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
}

void X11Platform::WindowShown() {
  if (!closePending_ || pendingClose_ != 0) return;
  closePending_ = false;
  // From the loop, not from inside Show().
  pendingClose_ = g_idle_add(
      [](gpointer self) -> gboolean {
        auto* platform = static_cast<X11Platform*>(self);
        platform->pendingClose_ = 0;
        platform->loop_.Guard([platform] { platform->CloseEverything(); });
        return G_SOURCE_REMOVE;
      },
      this);
}

void X11Platform::OnTerminationSignal() {
  if (!DrainTerminationSignals(signalFd_)) return;
  if (windows_.empty() && messageBoxes_.empty()) {
    closePending_ = true;
    return;
  }
  CloseEverything();
}

void X11Platform::CloseEverything() {
  for (GtkWidget* box : messageBoxes_) gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
  // A close may destroy other windows: each is looked up again.
  std::vector<HostedWindow*> asked;
  for (;;) {
    auto next = std::find_if(windows_.begin(), windows_.end(), [&asked](HostedWindow* w) {
      return std::find(asked.begin(), asked.end(), w) == asked.end();
    });
    if (next == windows_.end()) return;
    asked.push_back(*next);
    (*next)->RequestClose();
  }
}

bool X11Platform::SomethingCanArrive() const {
  if (!messageBoxes_.empty()) return true;
  bool anyWindow = false;
  for (HostedWindow* window : windows_) {
    if (window->CanReceive()) return true;
    anyWindow = true;
  }
  // Windows whose display is gone get nothing more; running timers alone
  // still tick.
  return !anyWindow && loop_.RunningTimerCount() > 0;
}

void X11Platform::RunMessageLoop(const std::function<bool()>& terminated) {
  while (!terminated() && SomethingCanArrive()) loop_.Iterate(true);
}

void X11Platform::ProcessMessages() {
  // Bounded, so that a steady stream of events cannot keep the caller here.
  for (int i = 0; i < 1000 && loop_.Iterate(false); ++i) {
  }
}

}  // namespace rupomo::platform::x11
