#include "vcl/Forms.h"

#include <algorithm>

namespace rupomo {

TApplication::TApplication(platform::Platform& platform) : platform_(platform) {}

// Forms go before the platform objects they hold are torn down, newest first.
TApplication::~TApplication() {
  while (!forms_.empty()) forms_.pop_back();
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
  if (mainForm_ == nullptr) {
    mainForm_ = form.get();
    // A close that came while it was being created (a termination signal
    // while its creation's error box was open) ends the application as it
    // would have a moment later.
    if (form->Closed()) terminated_ = true;
  }
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  if (mainForm_ == nullptr || terminated_) return;
  mainForm_->Show();
  platform_.RunMessageLoop([this] { return terminated_; });
}

void TApplication::HandleException(const std::exception& error) {
  platform_.MessageBox(error.what(), Title, platform::MessageBoxStyle::Ok | platform::MessageBoxStyle::IconError);
}

void TWindowCanvas::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) ShowDamage();
}

// The vectors are the canvas's own, so showing a frame allocates nothing
// once they have grown.
void TWindowCanvas::ShowDamage() {
  TakeDamage(areas_);
  ShowAreas(areas_);
}

void TWindowCanvas::ShowAreas(const std::vector<TRect>& areas) {
  if (areas.empty()) return;
  // The oldest list is reused for the newest, so this allocates nothing
  // once the lists have grown.
  std::rotate(lastPresents_.begin(), lastPresents_.end() - 1, lastPresents_.end());
  lastPresents_[0].assign(areas.begin(), areas.end());
  presentsKept_ = std::min(presentsKept_ + 1, kPresentsKept);
  presented_.clear();
  for (const TRect& area : areas) {
    presented_.push_back({area.Left, area.Top, area.Right, area.Bottom});
    if (area.Left == 0 && area.Top == 0 && area.Right == Width() && area.Bottom == Height()) needsWholeFrame_ = false;
  }
  window_.Present(presented_);
  sent_ = true;
}

// The system may still be reading what was presented: the frame buffer is
// taken again, which waits for it or gives other pixels that hold the same
// frame, before anything is written.
void TWindowCanvas::Writing() {
  if (!sent_) return;
  sent_ = false;
  const platform::PixelBuffer before = Surface();
  Attach(window_.FrameBuffer());
  const platform::PixelBuffer& now = Surface();
  if (now.Bits == nullptr || now.Width != before.Width || now.Height != before.Height) {
    Invalidate();
    return;
  }
  const std::int32_t age = window_.FrameBufferAge();
  if (age == 1) return;
  const auto presentsMissed = static_cast<std::size_t>(age - 1);
  if (!acceptsOlderFrames_ || age < 1 || presentsMissed > presentsKept_) {
    Invalidate();
    return;
  }
  for (std::size_t i = 0; i < presentsMissed; ++i)
    olderAreas_.insert(olderAreas_.end(), lastPresents_[i].begin(), lastPresents_[i].end());
}

void TWindowCanvas::TakeOlderAreas(std::vector<TRect>& into) {
  into.insert(into.end(), olderAreas_.begin(), olderAreas_.end());
  olderAreas_.clear();
}

TForm::TForm(TApplication& application, const platform::WindowSpec& resource)
    : application_(application),
      window_(application.Platform().CreateWindow(resource, *this)),
      canvas_(*window_) {
  canvas_.Refresh();
}

TForm::~TForm() = default;

void TForm::DoCreate() {
  if (OnCreate) application_.Dispatch(OnCreate);
}

void TForm::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  window_->SetBounds({left, top, left + width, top + height});
  canvas_.Refresh();
}

void TForm::Show() {
  window_->Show();
  canvas_.Refresh();
}

void TForm::Close() {
  if (closing_ || closed_) return;
  closing_ = true;
  TCloseAction action = TCloseAction::caHide;
  if (OnClose) application_.Dispatch([&] { OnClose(action); });
  closing_ = false;
  if (action == TCloseAction::caNone) return;
  closed_ = true;
  window_->Hide();
  if (application_.MainForm() == this) application_.Terminate();
}

void TForm::WindowPaint() {
  canvas_.Invalidate();
  if (OnPaint && !closed_) application_.Dispatch(OnPaint);
}

void TForm::WindowActivate() {
  canvas_.Invalidate();
  if (OnActivate && !closed_) application_.Dispatch(OnActivate);
}

void TForm::WindowKeyDown(std::uint16_t virtualKey) {
  if (OnKeyDown && !closed_) application_.Dispatch([&] { OnKeyDown(virtualKey); });
}

void TForm::WindowClick() {
  if (OnClick && !closed_) application_.Dispatch(OnClick);
}

void TForm::WindowMouseMove(std::int32_t x, std::int32_t y) {
  if (OnMouseMove && !closed_) application_.Dispatch([&] { OnMouseMove(x, y); });
}

void TForm::WindowCloseRequest() {
  application_.Dispatch([this] { Close(); });
}

void TForm::WindowRestartRequest() {
  if (OnRestart && !closed_) application_.Dispatch(OnRestart);
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (interval_ == milliseconds) return;
  interval_ = milliseconds;
  Update();
}

void TTimer::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  Update();
}

void TTimer::Update() {
  if (!enabled_ || interval_ == 0 || !onTimer_) {
    timer_.reset();
    return;
  }
  if (timer_) {
    timer_->SetInterval(interval_);
    return;
  }
  timer_ = application_.Platform().CreateTimer(interval_, [this] { application_.Dispatch(onTimer_); });
}

}  // namespace rupomo
