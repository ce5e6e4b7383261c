// GTK 3 dialog controls and the layout they share with their window. See
// GtkControls.h.
#include "GtkControls.h"

#include <algorithm>
#include <cmath>

#include "EventLoop.h"

namespace rupomo::platform::linuxdesktop {
namespace {

constexpr guint kRepeatDelayMilliseconds = 400;
constexpr guint kRepeatMilliseconds = 50;

}  // namespace

int GtkLayout::Scaled(std::int32_t pixels) const {
  return static_cast<int>(std::lround(pixels * Scale));
}

void GtkLayout::AddTabStop(GtkWidget* container, std::int32_t tabOrder, GtkWidget* widget) {
  auto& stops = TabOrder[container];
  stops.emplace_back(tabOrder, widget);
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  GList* chain = nullptr;
  for (auto it = stops.rbegin(); it != stops.rend(); ++it) chain = g_list_prepend(chain, it->second);
  // The only GTK 3 way to make Tab follow the form's tab order rather than
  // the geometry.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(container), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);
}

void GtkLayout::RemoveTabStop(GtkWidget* widget) {
  for (auto& [container, stops] : TabOrder)
    stops.erase(std::remove_if(stops.begin(), stops.end(), [widget](const auto& s) { return s.second == widget; }),
                stops.end());
}

GtkControl::GtkControl(WindowHost& host, std::shared_ptr<GtkLayout> layout, const ControlSpec& spec,
                       ControlEvents& events)
    : host_(host), layout_(layout), kind_(spec.Kind), events_(events), position_(spec.Position) {
  int width = layout->Scaled(spec.Width);
  int height = layout->Scaled(spec.Height);
  switch (spec.Kind) {
    case ControlKind::GroupBox:
      // The box's own fixed holds the frame under the children, so children
      // are placed from the box's corner as the form designer placed them.
      inner_ = outer_ = gtk_fixed_new();
      frame_ = gtk_frame_new(spec.Text.c_str());
      gtk_widget_set_size_request(frame_, width, height);
      gtk_fixed_put(GTK_FIXED(inner_), frame_, 0, 0);
      break;
    case ControlKind::Edit:
      inner_ = outer_ = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(inner_), 1);  // sized by the form, not by GTK's minimum
      gtk_entry_set_text(GTK_ENTRY(inner_), spec.Text.c_str());
      handler_ = g_signal_connect(inner_, "changed", G_CALLBACK(OnChanged), this);
      break;
    case ControlKind::HScrollBar: {
      // GTK's own steppers scroll smoothly by fractions of a step, which
      // integer positions never see: the arrows are buttons of ours. The
      // trough pages by 1; no page is shown, so Min..Max is all reachable.
      GtkAdjustment* adjustment = gtk_adjustment_new(spec.Position, spec.Min, spec.Max, 1, 1, 0);
      outer_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      inner_ = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
      gtk_range_set_round_digits(GTK_RANGE(inner_), 0);
      gtk_widget_set_can_focus(inner_, TRUE);
      gtk_widget_set_hexpand(inner_, TRUE);
      lessArrow_ = gtk_button_new_from_icon_name("pan-start-symbolic", GTK_ICON_SIZE_MENU);
      moreArrow_ = gtk_button_new_from_icon_name("pan-end-symbolic", GTK_ICON_SIZE_MENU);
      for (GtkWidget* arrow : {lessArrow_, moreArrow_}) {
        gtk_widget_set_can_focus(arrow, FALSE);
        gtk_widget_set_size_request(arrow, height, height);  // square, as wide as the bar is high
        gtk_style_context_add_class(gtk_widget_get_style_context(arrow), "rupomo-arrow");
        g_signal_connect(arrow, "button-press-event", G_CALLBACK(OnArrowPressed), this);
        g_signal_connect(arrow, "button-release-event", G_CALLBACK(OnArrowReleased), this);
        // A broken grab never brings the release: stop repeating then too.
        g_signal_connect(arrow, "grab-broken-event", G_CALLBACK(OnArrowGrabBroken), this);
      }
      gtk_box_pack_start(GTK_BOX(outer_), lessArrow_, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(outer_), inner_, TRUE, TRUE, 0);
      gtk_box_pack_start(GTK_BOX(outer_), moreArrow_, FALSE, FALSE, 0);
      handler_ = g_signal_connect(inner_, "value-changed", G_CALLBACK(OnValueChanged), this);
      break;
    }
    case ControlKind::Button:
      inner_ = outer_ = gtk_button_new_with_label(spec.Text.c_str());
      handler_ = g_signal_connect(inner_, "clicked", G_CALLBACK(OnClicked), this);
      break;
    case ControlKind::CheckBox:
      inner_ = outer_ = gtk_check_button_new_with_label(spec.Text.c_str());
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(inner_), spec.Position != 0);
      handler_ = g_signal_connect(inner_, "toggled", G_CALLBACK(OnToggled), this);
      break;
    case ControlKind::Label:
      inner_ = outer_ = gtk_label_new(spec.Text.c_str());
      gtk_label_set_xalign(GTK_LABEL(inner_), 0.0f);
      break;
  }
  g_object_ref_sink(outer_);
  // The parts we keep pointers to get references of their own, so that they
  // stay valid when the form is destroyed before this control.
  for (GtkWidget* part : Parts()) g_object_ref(part);
  gtk_widget_set_size_request(outer_, width, height);
  gtk_widget_set_name(outer_, spec.Name.c_str());
}

GtkControl::~GtkControl() {
  if (auto layout = layout_.lock()) {
    layout->RemoveTabStop(outer_);
    for (auto it = layout->Containers.begin(); it != layout->Containers.end(); ++it) {
      if (it->second == outer_) {
        layout->Containers.erase(it);
        break;
      }
    }
  }
  if (reporter_ != 0) g_source_remove(reporter_);
  StopRepeat();
  for (GtkWidget* arrow : {lessArrow_, moreArrow_})
    if (arrow != nullptr) g_signal_handlers_disconnect_by_data(arrow, this);
  if (handler_ != 0 && g_signal_handler_is_connected(inner_, handler_)) g_signal_handler_disconnect(inner_, handler_);
  // Gone from the form with the portable control, unless the form went first.
  if (gtk_widget_get_parent(outer_) != nullptr) gtk_widget_destroy(outer_);
  for (GtkWidget* part : Parts()) g_object_unref(part);
  g_object_unref(outer_);
}

std::vector<GtkWidget*> GtkControl::Parts() const {
  std::vector<GtkWidget*> parts;
  for (GtkWidget* part : {inner_, frame_, lessArrow_, moreArrow_}) {
    if (part != nullptr && part != outer_) parts.push_back(part);
  }
  return parts;
}

void GtkControl::SetText(const std::string& text) {
  // A dialog destroyed first took the widgets and their handlers with it.
  if (gtk_widget_get_parent(outer_) == nullptr) return;
  // What the program sets is not reported back as the user's change.
  switch (kind_) {
    case ControlKind::Edit:
      g_signal_handler_block(inner_, handler_);
      gtk_entry_set_text(GTK_ENTRY(inner_), text.c_str());
      g_signal_handler_unblock(inner_, handler_);
      break;
    case ControlKind::GroupBox:
      gtk_frame_set_label(GTK_FRAME(frame_), text.c_str());
      break;
    case ControlKind::Button:
    case ControlKind::CheckBox:
      gtk_button_set_label(GTK_BUTTON(inner_), text.c_str());
      break;
    case ControlKind::Label:
      gtk_label_set_text(GTK_LABEL(inner_), text.c_str());
      break;
    case ControlKind::HScrollBar:
      break;
  }
}

void GtkControl::SetPosition(std::int32_t position) {
  if (gtk_widget_get_parent(outer_) == nullptr) return;
  if (kind_ == ControlKind::CheckBox) {
    g_signal_handler_block(inner_, handler_);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(inner_), position != 0);
    g_signal_handler_unblock(inner_, handler_);
    return;
  }
  if (kind_ != ControlKind::HScrollBar) return;
  position_ = position;
  g_signal_handler_block(inner_, handler_);
  gtk_range_set_value(GTK_RANGE(inner_), position);
  g_signal_handler_unblock(inner_, handler_);
}

// An edit is reported once GTK has finished with the key that made it, as one
// change: typing over a selection is a deletion and an insertion to GTK but
// one change to the user, and the owner's answer (often SetText on this very
// box) would otherwise run in the middle of GTK's own insertion. The report
// comes before the next input event is handled, so each key is seen.
void GtkControl::OnChanged(GtkEditable*, gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  if (control->reporter_ == 0) control->reporter_ = g_idle_add_full(G_PRIORITY_HIGH, ReportText, control, nullptr);
}

// The owner may destroy this peer from inside its handler; nothing of it is
// touched after the call.
gboolean GtkControl::ReportText(gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  control->reporter_ = 0;
  std::string text = gtk_entry_get_text(GTK_ENTRY(control->inner_));
  ControlEvents& events = control->events_;
  control->host_.Loop().Guard([&events, &text] { events.PeerTextChanged(text); });
  return G_SOURCE_REMOVE;
}

void GtkControl::OnValueChanged(GtkRange* range, gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  auto position = static_cast<std::int32_t>(std::lround(gtk_range_get_value(range)));
  if (position == control->position_) return;  // a drag within the same step
  control->position_ = position;
  ControlEvents& events = control->events_;
  control->host_.Loop().Guard([&events, position] { events.PeerPositionChanged(position); });
}

// An arrow steps once when pressed and, held down, again and again after a
// pause, as a system scroll bar's arrow does.
gboolean GtkControl::OnArrowPressed(GtkWidget* arrow, GdkEventButton* event, gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  control->StopRepeat();
  gtk_widget_grab_focus(control->inner_);
  control->repeating_ = arrow;
  control->repeat_ = g_timeout_add(kRepeatDelayMilliseconds, RepeatStep, control);
  control->Step(arrow);  // last: the owner may destroy this control
  return FALSE;          // GTK still shows the button pressed
}

gboolean GtkControl::OnArrowReleased(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<GtkControl*>(self)->StopRepeat();
  return FALSE;
}

gboolean GtkControl::OnArrowGrabBroken(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkControl*>(self)->StopRepeat();
  return FALSE;
}

gboolean GtkControl::RepeatStep(gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  control->repeat_ = g_timeout_add(kRepeatMilliseconds, RepeatStep, control);
  control->Step(control->repeating_);
  return G_SOURCE_REMOVE;
}

void GtkControl::StopRepeat() {
  if (repeat_ != 0) g_source_remove(repeat_);
  repeat_ = 0;
  repeating_ = nullptr;
}

void GtkControl::Step(GtkWidget* arrow) {
  // The same path as the keyboard's arrows, so the move is the user's.
  GtkScrollType step = arrow == lessArrow_ ? GTK_SCROLL_STEP_LEFT : GTK_SCROLL_STEP_RIGHT;
  g_signal_emit_by_name(inner_, "move-slider", step);
}

void GtkControl::OnClicked(GtkButton*, gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  ControlEvents& events = control->events_;
  control->host_.Loop().Guard([&events] { events.PeerClicked(); });
}

void GtkControl::OnToggled(GtkToggleButton* button, gpointer self) {
  auto* control = static_cast<GtkControl*>(self);
  ControlEvents& events = control->events_;
  const std::int32_t ticked = gtk_toggle_button_get_active(button) ? 1 : 0;
  control->host_.Loop().Guard([&events, ticked] { events.PeerPositionChanged(ticked); });
}

}  // namespace rupomo::platform::linuxdesktop
