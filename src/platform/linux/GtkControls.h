// Controls of the Linux backends' dialog windows, on GTK 3: group boxes as
// GtkFrame with their caption inside a GtkFixed of their own, GtkEntry, a
// horizontal scroll bar drawn as the system draws one (square arrow buttons
// that step by 1 and repeat while held, around a GtkScrollbar whose trough
// pages by 1), GtkButton, GtkCheckButton and GtkLabel. Peers report what the user does and stay
// silent about what the program sets. Not implemented: default or cancel
// buttons (there are none). The windows that hold them are in GtkForm.h.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WindowHost.h"
#include "platform/Platform.h"

namespace rupomo::platform::linuxdesktop {

// Where controls go and in which order Tab visits them; shared by a window
// and its controls, either of which may go first.
struct GtkLayout {
  double Scale = 1.0;
  GtkWidget* Root = nullptr;                    // the window's GtkFixed
  std::map<const ControlPeer*, GtkWidget*> Containers;  // a group box's peer -> its GtkFixed
  std::map<GtkWidget*, std::vector<std::pair<std::int32_t, GtkWidget*>>> TabOrder;

  int Scaled(std::int32_t pixels) const;
  void AddTabStop(GtkWidget* container, std::int32_t tabOrder, GtkWidget* widget);
  void RemoveTabStop(GtkWidget* widget);
};

class GtkControl final : public ControlPeer {
 public:
  GtkControl(WindowHost& host, std::shared_ptr<GtkLayout> layout, const ControlSpec& spec, ControlEvents& events);
  ~GtkControl() override;

  void SetText(const std::string& text) override;
  void SetPosition(std::int32_t position) override;

  // What its parent holds, and where its children go (group boxes).
  GtkWidget* Outer() const { return outer_; }
  GtkWidget* Inner() const { return inner_; }

 private:
  static void OnChanged(GtkEditable*, gpointer self);
  static void OnValueChanged(GtkRange*, gpointer self);
  static void OnClicked(GtkButton*, gpointer self);
  static void OnToggled(GtkToggleButton* button, gpointer self);
  static gboolean ReportText(gpointer self);
  static gboolean OnArrowPressed(GtkWidget* arrow, GdkEventButton* event, gpointer self);
  static gboolean OnArrowReleased(GtkWidget* arrow, GdkEventButton* event, gpointer self);
  static gboolean OnArrowGrabBroken(GtkWidget* arrow, GdkEvent* event, gpointer self);
  static gboolean RepeatStep(gpointer self);
  void Step(GtkWidget* arrow);
  void StopRepeat();
  std::vector<GtkWidget*> Parts() const;  // the widgets inside outer_ that we point at

  WindowHost& host_;
  std::weak_ptr<GtkLayout> layout_;
  ControlKind kind_;
  ControlEvents& events_;
  GtkWidget* outer_ = nullptr;
  GtkWidget* inner_ = nullptr;  // the entry, scroll bar, button, or a group's GtkFixed
  GtkWidget* frame_ = nullptr;  // group boxes
  GtkWidget* lessArrow_ = nullptr;  // scroll bars
  GtkWidget* moreArrow_ = nullptr;
  GtkWidget* repeating_ = nullptr;  // the arrow held down
  guint repeat_ = 0;
  gulong handler_ = 0;
  std::int32_t position_ = 0;  // last position shown or reported
  guint reporter_ = 0;  // a user edit waits to be reported
};

}  // namespace rupomo::platform::linuxdesktop
