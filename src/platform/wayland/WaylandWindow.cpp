// The saver window (see WaylandWindow.h): shown and hidden, following the
// outputs, and the loop's side: what waits for it and what it delivers.
// Its surfaces' roles, its frames and its input have files of their own
// (WaylandWindowSurfaces.cpp, WaylandWindowFrames.cpp, WaylandWindowInput.cpp).
#include "WaylandWindow.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "EventLoop.h"
#include "platform/ScreenRects.h"

namespace rupomo::platform::wayland {

template <class Call>
void WaylandSaverWindow::CallOwner(Call&& call) {
  host_.Loop().Guard(std::forward<Call>(call));
}

WaylandSaverWindow::WaylandSaverWindow(linuxdesktop::WindowHost& host, WaylandConnection& connection,
                                       std::vector<ScreenRect> places, std::vector<ScreenRect> logicalSizes,
                                       const WindowSpec& spec, WindowEvents& events)
    : host_(host),
      connection_(connection),
      events_(events),
      spec_(spec),
      places_(std::move(places)),
      logicalSizes_(std::move(logicalSizes)) {
  SetBounds(spec.Bounds);
  host_.AddWindow(*this);
}

WaylandSaverWindow::~WaylandSaverWindow() {
  *alive_ = false;
  host_.RemoveWindow(*this);
  Hide();
}

void WaylandSaverWindow::SetBounds(const ScreenRect& bounds) {
  bounds_ = bounds;
  const std::int32_t width = WindowWidth(bounds);
  const std::int32_t height = WindowHeight(bounds);
  if (width != frameWidth_ || height != frameHeight_) frames_.reset();
  frameWidth_ = width;
  frameHeight_ = height;
  // Where each output shows: its place in the desktop, seen from the
  // window's corner.
  for (auto& s : surfaces_) {
    if (s->Configured) s->Damage.Reset({0, 0, s->Place.Right - s->Place.Left, s->Place.Bottom - s->Place.Top});
  }
}

void WaylandSaverWindow::Show() {
  if (shown_ || connection_.Lost()) return;
  shown_ = true;
  closeAsked_ = false;
  keyboardEntered_ = false;
  FollowOutputs();
  connection_.SetInputTarget(this);
  connection_.Flush();
  host_.WindowShown();
}

bool WaylandSaverWindow::SurfacesOutOfStep() const {
  for (const auto& s : surfaces_)
    if (s->Closed || s->Screen->Gone) return true;
  for (const auto& output : connection_.Outputs()) {
    if (output->Gone) {
      if (output->Proxy != nullptr) return true;
      continue;
    }
    if (!output->Described || output->ModeWidth <= 0) continue;
    const Output* o = output.get();
    if (std::find(closedOutputs_.begin(), closedOutputs_.end(), o) != closedOutputs_.end()) continue;
    if (std::none_of(surfaces_.begin(), surfaces_.end(), [o](const auto& s) { return s->Screen == o; })) return true;
  }
  return false;
}

void WaylandSaverWindow::FollowOutputs() {
  for (auto it = surfaces_.begin(); it != surfaces_.end();) {
    OutputSurface& s = **it;
    if (!s.Closed && !s.Screen->Gone) {
      ++it;
      continue;
    }
    if (s.Closed) closedOutputs_.push_back(s.Screen);
    DestroySurface(s);
    it = surfaces_.erase(it);
  }
  connection_.ReleaseGoneOutputs();
  const auto& outputs = connection_.Outputs();
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const Output* o = outputs[i].get();
    if (o->Gone || !o->Described || o->ModeWidth <= 0) continue;
    if (std::find(closedOutputs_.begin(), closedOutputs_.end(), o) != closedOutputs_.end()) continue;
    if (std::any_of(surfaces_.begin(), surfaces_.end(), [o](const auto& s) { return s->Screen == o; })) continue;
    auto s = std::make_unique<OutputSurface>();
    s->Window = this;
    s->Screen = o;
    // An output that came later has no place in the frame: it shows what it
    // showed before the saver's surface (black where that cannot be had).
    if (i < places_.size()) s->Place = places_[i];
    if (i < logicalSizes_.size()) s->PlaceLogical = logicalSizes_[i];
    if (IsEmpty(s->Place)) s->Picture = CaptureOutput(connection_, *o);
    MakeSurface(*s);
    surfaces_.push_back(std::move(s));
  }
}

void WaylandSaverWindow::Hide() {
  if (!shown_) return;
  shown_ = false;
  host_.WindowHiding();
  connection_.SetInputTarget(nullptr);
  if (keyboardCheck_ != 0) g_source_remove(keyboardCheck_);
  keyboardCheck_ = 0;
  inputs_.clear();
  for (auto& s : surfaces_) DestroySurface(*s);
  surfaces_.clear();
  FollowVisibility();
  // Once Hide returns, the outputs and the keyboard are given back (unless
  // the compositor stopped answering).
  connection_.Roundtrip(500);
}

bool WaylandSaverWindow::HasPending(bool nested) const {
  if (!shown_) return false;
  if (!inputs_.empty() || activationPending_ || SurfacesOutOfStep()) return true;
  for (const auto& s : surfaces_) {
    if (s->ConfigurePending) return true;
    if (unseen_ && s->FrameCallback == nullptr) return true;  // seen again
    if (!nested && ReadyToPresent(*s)) return true;
  }
  return false;
}

void WaylandSaverWindow::Deliver(bool nested) {
  if (!shown_) return;
  if (SurfacesOutOfStep()) FollowOutputs();
  for (auto& s : surfaces_)
    if (s->ConfigurePending) ApplyConfigure(*s);
  if (!nested)
    for (auto& s : surfaces_) TryPresent(*s);
  connection_.Flush();
  FollowVisibility();
  // The owner's calls last: any of them may destroy the window.
  const std::shared_ptr<bool> alive = alive_;
  if (surfaces_.empty() && !closeAsked_) {
    // The last output went.
    closeAsked_ = true;
    CallOwner([this] { events_.WindowCloseRequest(); });
    return;
  }
  if (activationPending_) {
    activationPending_ = false;
    CallOwner([this] { events_.WindowActivate(); });
    if (*alive) CallOwner([this] { events_.WindowPaint(); });
  }
  std::vector<linuxdesktop::WindowInput> inputs;
  inputs.swap(inputs_);
  for (const linuxdesktop::WindowInput& input : inputs) {
    if (!*alive || !shown_) return;
    CallOwner([this, &input] { linuxdesktop::ReportInput(host_, events_, input); });
  }
}

std::unique_ptr<ControlPeer> WaylandSaverWindow::CreateControl(const ControlSpec&, ControlEvents&) {
  throw std::logic_error("controls belong on a dialog window");
}

void WaylandSaverWindow::ConnectionLost() { RequestClose(); }

void WaylandSaverWindow::RequestClose() { CallOwner([this] { events_.WindowCloseRequest(); }); }

}  // namespace rupomo::platform::wayland
