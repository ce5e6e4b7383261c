// Dialog windows of the Linux backends, on GTK 3: a fixed-size window with a
// close box only, controls (GtkControls.h) placed at exact pixel positions in
// GtkFixed containers, positions given at 96 DPI and scaled by the desktop's
// text resolution (GTK applies its own integer window scale on top), and the
// form's Japanese Gothic font standing in for "ＭＳ ゴシック" through a CSS
// provider. No button is the default and Escape is swallowed, so neither
// Enter nor Escape presses a button. Frames are not drawn into dialogs:
// FrameBuffer() is empty.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "GtkControls.h"
#include "WindowHost.h"
#include "platform/Platform.h"

namespace rupomo::platform::linuxdesktop {

// The font family list that stands in for a Windows face name.
std::string CssFontFamilyFor(const std::string& face);

class GtkFormWindow final : public Window, public HostedWindow {
 public:
  GtkFormWindow(WindowHost& host, const WindowSpec& spec, WindowEvents& events);
  ~GtkFormWindow() override;

  WndHandle Handle() const override { return handle_; }
  void SetBounds(const ScreenRect& bounds) override;
  void Show() override;
  void Hide() override;
  PixelBuffer FrameBuffer() override { return {}; }
  using Window::Present;
  void Present(const std::vector<ScreenRect>&) override {}
  std::unique_ptr<ControlPeer> CreateControl(const ControlSpec& spec, ControlEvents& events) override;

  void RequestClose() override;
  bool CanReceive() const override { return true; }

  GtkWidget* Widget() const { return window_; }
  // The window is realized from the start; its maker gives the handle.
  void SetHandle(WndHandle handle) { handle_ = handle; }

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer self);

  WindowHost& host_;
  WindowEvents& events_;
  GtkWidget* window_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::shared_ptr<GtkLayout> layout_;
  WndHandle handle_ = 0;
};

}  // namespace rupomo::platform::linuxdesktop
