// The X11 backend's platform object. See X11Platform.h.
#include "X11Platform.h"

#include <gdk/gdkx.h>
#include <X11/Xresource.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

#include "DaemonScreenshot.h"
#include "MadeUpHandles.h"
#include "XGivenWindow.h"
#include "XPixels.h"
#include "XScreenSaverSettings.h"
#include "XlibWindow.h"

namespace rupomo::platform::x11 {
namespace {

// Reads the screen relative to a corner fixed at construction: a window that moves later is not
// followed. The connection must outlive this object.
class ScreenDC final : public DeviceContext {
 public:
  ScreenDC(XConnection& connection, std::int32_t left, std::int32_t top)
      : connection_(connection), left_(left), top_(top) {}
  void CopyFromScreen(PixelBuffer dst, std::int32_t srcX, std::int32_t srcY) override {
    // With left_ at 100, a srcX of 20 reads screen column 120.
    ReadScreen(connection_, dst, left_ + srcX, top_ + srcY);
  }

 private:
  XConnection& connection_;
  std::int32_t left_;
  std::int32_t top_;
};

}  // namespace

// The loop's sources go before the connection they read.
X11Platform::~X11Platform() { loop_.UnwatchConnection(); }

// Opens the connection on first use and hands it to the loop once. If Open throws, x_ stays closed
// and the next call tries again. A lost connection still counts as open and is returned, so a
// caller that makes requests has to test Usable() first.
XConnection& X11Platform::X() {
  if (!x_.IsOpen()) {
    x_.Open();
    loop_.WatchConnection(x_);
  }
  return x_;
}

void X11Platform::BeforeGtk() {
  // Opened first so that an unreachable display throws DisplayUnavailable here, before GTK starts.
  X();
  gdk_set_allowed_backends("x11");  // the window walk and the grabs are X11's
}

void X11Platform::AfterGtk() {
  XConnection::InstallHandlers();
  GdkDisplay* toolkit = gdk_display_get_default();
  // The type check is false for null too, so without an X11 display no toolkit connection is
  // registered.
  if (GDK_IS_X11_DISPLAY(toolkit)) XConnection::SetToolkitDisplay(gdk_x11_display_get_xdisplay(toolkit));
}

// Uses x_ and not X(), so building the message cannot open the display or throw
// DisplayUnavailable.
std::string X11Platform::GtkUnavailableText() { return "GTK cannot start on display " + x_.Name(); }

WndHandle X11Platform::DialogHandle(GtkWidget* dialog) {
  // There is no GdkWindow until the dialog is realized; the handle is 0 then, and also for a
  // window that is not X11's.
  GdkWindow* window = gtk_widget_get_window(dialog);
  return window != nullptr && GDK_IS_X11_WINDOW(window) ? static_cast<WndHandle>(gdk_x11_window_get_xid(window)) : 0;
}

WndHandle X11Platform::GetDesktopWindow() { return static_cast<WndHandle>(X().Root()); }

// Gives the outer rectangle, border included, in root coordinates. rect is written only on
// success.
bool X11Platform::GetWindowRect(WndHandle window, ScreenRect& rect) {
  XConnection& connection = X();
  if (window <= 0 || linuxdesktop::IsMadeUpHandle(window) || !connection.Usable()) return false;
  XConnection::ErrorTrap trap(connection);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(connection.Dpy(), static_cast<::Window>(window), &attributes) == 0) return false;
  int left = 0;
  int top = 0;
  ::Window child = 0;
  // Translates the corner inside the border, which is why the border is taken off again below: an
  // origin at 102, a width of 200 and a border of 2 give left 100 and right 304.
  XTranslateCoordinates(connection.Dpy(), static_cast<::Window>(window), connection.Root(), 0, 0, &left, &top,
                        &child);
  // The window can go away between the two requests; the trap catches that.
  if (trap.Failed()) return false;
  rect = ScreenRect{left - attributes.border_width, top - attributes.border_width,
                    left + attributes.width + attributes.border_width,
                    top + attributes.height + attributes.border_width};
  return true;
}

std::unique_ptr<DeviceContext> X11Platform::GetDC(WndHandle window) {
  XConnection& connection = X();
  ScreenRect rect;
  // 0 and the root skip the lookup, so rect keeps its initial values; any other window that cannot
  // be measured gives null.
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
  // A root without children gives a null pointer and count 0, which is an empty range.
  order.assign(children, children + count);  // bottom first
  if (children != nullptr) XFree(children);
  return order;
}

WndHandle X11Platform::GetTopWindow() {
  std::vector<::Window> order = StackingOrder();
  return order.empty() ? 0 : static_cast<WndHandle>(order.back());
}

// Steps one window down the stack: in {A, B, C}, bottom first, C gives B and A gives 0. The order
// is read anew on each call, so a window that closed since the last step also gives 0 and ends a
// walk early.
WndHandle X11Platform::GetNextWindow(WndHandle window) {
  std::vector<::Window> order = StackingOrder();
  auto it = std::find(order.begin(), order.end(), static_cast<::Window>(window));
  if (window <= 0 || it == order.end() || it == order.begin()) return 0;
  return static_cast<WndHandle>(*(it - 1));
}

bool X11Platform::IsWindowVisible(WndHandle window) {
  XConnection& connection = X();
  if (window <= 0 || linuxdesktop::IsMadeUpHandle(window) || !connection.Usable()) return false;
  XConnection::ErrorTrap trap(connection);
  XWindowAttributes attributes{};
  bool known = XGetWindowAttributes(connection.Dpy(), static_cast<::Window>(window), &attributes) != 0;
  // IsViewable needs every ancestor mapped too, so a mapped child of a hidden parent is not
  // visible. A window covered by others still is.
  return known && !trap.Failed() && attributes.map_state == IsViewable;
}

bool X11Platform::ShowWindow(WndHandle window, ShowCommand command) {
  // Taken before the change, since the result is the earlier state.
  bool wasVisible = IsWindowVisible(window);
  XConnection& connection = X();
  if (window <= 0 || linuxdesktop::IsMadeUpHandle(window) || !connection.Usable()) return wasVisible;
  XConnection::ErrorTrap trap(connection);
  Display* display = connection.Dpy();
  const auto target = static_cast<::Window>(window);
  if (command == ShowCommand::Hide) {
    XUnmapWindow(display, target);
  } else {
    // ShowNoActivate: mapped, not activated. A window manager takes over the
    // map of a top-level window that is not override-redirect (its frames
    // among them) and ignores it for a frame it did not unmap itself: the
    // window is mapped as override-redirect, which no manager redirects, and
    // then gets its own attribute back.
    XWindowAttributes attributes{};
    // Only a window that had the attribute off gets it switched, so one that was override-redirect
    // already is not reset to False afterwards. If the attributes cannot be read, the map is still
    // tried.
    const bool redirected =
        XGetWindowAttributes(display, target, &attributes) != 0 && attributes.override_redirect == False;
    XSetWindowAttributes change{};
    change.override_redirect = True;
    if (redirected) XChangeWindowAttributes(display, target, CWOverrideRedirect, &change);
    XMapWindow(display, target);
    change.override_redirect = False;
    if (redirected) XChangeWindowAttributes(display, target, CWOverrideRedirect, &change);
  }
  // A window that went away meanwhile needs nothing; anything else is said.
  if (trap.Failed() && trap.Code() != BadWindow)
    std::fprintf(stderr, "rupomosaver: cannot %s window 0x%lx: %s\n", command == ShowCommand::Hide ? "hide" : "show",
                 static_cast<unsigned long>(window), trap.Reason().c_str());
  return wasVisible;
}

bool X11Platform::GivenDesktopPicture(WndHandle window, PixelBuffer dst) {
  if (window <= 0) return false;
  XConnection& connection = X();
  // The user's permission is checked before the daemon's picture is looked up.
  if (!connection.Usable() || !DesktopImagesAllowed(connection.Dpy())) return false;
  return ReadDaemonScreenshot(connection, static_cast<::Window>(window), dst);
}

std::int32_t ScaleFromResources(const char* resourceManager) {
  if (resourceManager == nullptr) return 1;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resourceManager);
  if (database == nullptr) return 1;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    // "96" or "144.5", whatever the locale's decimal mark.
    std::istringstream text(std::string(value.addr, strnlen(value.addr, value.size)));
    text.imbue(std::locale::classic());
    // Unreadable text counts as no value, the same 0 that a missing resource leaves for
    // ScaleForDpi.
    if (!(text >> dpi)) dpi = 0;
  }
  // value.addr points into the database, so the text must be copied out before this.
  XrmDestroyDatabase(database);
  return ScaleForDpi(dpi);
}

std::int32_t X11Platform::DisplayScale() { return ScaleFromResources(XResourceManagerString(X().Dpy())); }

// A saver or given window needs X(), which may throw DisplayUnavailable; a dialog leaves the
// switch and does not open the connection here.
std::unique_ptr<Window> X11Platform::CreateWindow(const WindowSpec& spec, WindowEvents& events) {
  switch (spec.Kind) {
    case WindowKind::Saver:
      return std::make_unique<XlibWindow>(static_cast<linuxdesktop::WindowHost&>(*this), X(), spec, events);
    case WindowKind::Given:
      return std::make_unique<XGivenWindow>(static_cast<linuxdesktop::WindowHost&>(*this), X(), spec, events);
    case WindowKind::Dialog:
      break;
  }
  return CreateDialogWindow(spec, events);
}

}  // namespace rupomo::platform::x11
