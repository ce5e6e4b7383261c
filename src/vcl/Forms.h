// The application object, forms and the timer component: the small class
// library the program is written against, on top of the platform interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "vcl/Graphics.h"
#include "vcl/MessagePump.h"

namespace rupomo {

class TForm;

class TApplication final : public TMessagePump {
 public:
  explicit TApplication(platform::Platform& platform);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  void Initialize() {}
  std::string Title;

  platform::Platform& Platform() { return platform_; }
  platform::WndHandle Handle() { return platform_.ApplicationHandle(); }
  std::string ExeName() { return platform_.ExeName(); }
  platform::MessageBoxResult MessageBox(const std::string& text, const std::string& caption,
                                        platform::MessageBoxStyle flags) {
    return platform_.MessageBox(text, caption, flags);
  }

  // Constructs a form owned by the application; the first one becomes the
  // main form.
  template <class Form, class... Args>
  Form& CreateForm(Args&&... args) {
    static_assert(std::is_base_of_v<TForm, Form>);
    auto form = std::make_unique<Form>(*this, std::forward<Args>(args)...);
    Form& result = *form;
    Adopt(std::move(form));
    return result;
  }
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and dispatches messages until it has closed.
  void Run();
  void ProcessMessages() override { platform_.ProcessMessages(); }
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }

  // Runs an event handler. An error out of it is shown in a message box and
  // the program goes on with the next message.
  template <class Handler>
  void Dispatch(Handler&& handler) {
    try {
      std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
      HandleException(error);
    }
  }
  void HandleException(const std::exception& error);

 private:
  void Adopt(std::unique_ptr<TForm> form);

  platform::Platform& platform_;
  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

// What a close does: nothing (an OnClose handler refused it), or hide the
// form; the application ends with its main form.
enum class TCloseAction { caNone, caHide };

using TNotifyEvent = std::function<void()>;
using TCloseEvent = std::function<void(TCloseAction& action)>;
using TKeyEvent = std::function<void(std::uint16_t& key)>;
using TMouseMoveEvent = std::function<void(std::int32_t x, std::int32_t y)>;

// The canvas of a window: drawing goes into the window's frame buffer, and
// what an operation wrote is shown when it ends. Between BeginUpdate and
// EndUpdate the operations are collected and shown together by EndUpdate.
class TWindowCanvas : public TCanvas {
 public:
  explicit TWindowCanvas(platform::Window& window) : window_(window) { SetDamageTracking(true); }
  // Takes the window's frame buffer again (after a move, a resize, a show).
  // Its pixels may be new, so the window needs a whole frame.
  void Refresh() {
    Attach(window_.FrameBuffer());
    sent_ = false;
    Invalidate();
  }

  void BeginUpdate() { ++updating_; }
  void EndUpdate();
  // Shows areas of the frame buffer as they are (drawn through a bitmap that
  // shares it, TBitmap::ShareWith), without drawing anything.
  void Present(const std::vector<TRect>& areas) { ShowAreas(areas); }
  // Takes the frame buffer again now, as the next operation that writes
  // would: it waits until the system is done with the last frame, and when
  // the frame buffer changed its size the window needs a whole frame.
  void TakeFrameBuffer() { Writing(); }
  // For an owner that lays its frame anew where the frame buffer holds older
  // pixels (Window::FrameBufferAge): those areas, which it takes, instead of
  // a whole frame.
  void AcceptOlderFrames() { acceptsOlderFrames_ = true; }
  void TakeOlderAreas(std::vector<TRect>& into);

  // True from creation, after Refresh and Invalidate, until a whole frame
  // has been shown: the window may not show what the frame buffer holds.
  bool NeedsWholeFrame() const { return needsWholeFrame_; }
  // The system has painted over the window or shown it again.
  void Invalidate() { needsWholeFrame_ = true; }

 protected:
  void Writing() override;
  void Changed() override {
    if (updating_ == 0) ShowDamage();
  }

 private:
  void ShowDamage();
  void ShowAreas(const std::vector<TRect>& areas);

  platform::Window& window_;
  std::vector<TRect> areas_;
  std::vector<platform::ScreenRect> presented_;
  // The areas of the last Presents, newest first, for a frame buffer that
  // holds an older frame.
  static constexpr std::size_t kPresentsKept = 4;
  std::array<std::vector<TRect>, kPresentsKept> lastPresents_;
  std::size_t presentsKept_ = 0;
  std::vector<TRect> olderAreas_;
  bool acceptsOlderFrames_ = false;
  bool sent_ = false;  // presented since the frame buffer was last taken
  int updating_ = 0;
  bool needsWholeFrame_ = true;
};

class TForm : private platform::WindowEvents {
 public:
  // The window is made from the form's resource and stays hidden until Show.
  TForm(TApplication& application, const platform::WindowSpec& resource);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  TApplication& Application() { return application_; }
  platform::Window& Window() { return *window_; }
  platform::WndHandle Handle() const { return window_->Handle(); }
  TWindowCanvas& Canvas() { return canvas_; }

  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
  void Show();
  // Runs OnClose and hides the window; closing the main form ends the
  // application. Closing a form that is closing or closed does nothing.
  void Close();
  bool Closed() const { return closed_; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnActivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TKeyEvent OnKeyDown;
  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;
  // The system asks the form to start what it shows afresh.
  TNotifyEvent OnRestart;

 protected:
  // Fires OnCreate; the derived form calls it once its components exist.
  void DoCreate();

 private:
  void WindowPaint() override;
  void WindowActivate() override;
  void WindowKeyDown(std::uint16_t virtualKey) override;
  void WindowClick() override;
  void WindowMouseMove(std::int32_t x, std::int32_t y) override;
  void WindowCloseRequest() override;
  void WindowRestartRequest() override;

  TApplication& application_;
  std::unique_ptr<platform::Window> window_;
  TWindowCanvas canvas_;
  bool closing_ = false;
  bool closed_ = false;
};

// A periodic timer that runs OnTimer on the GUI thread while it is enabled.
class TTimer {
 public:
  explicit TTimer(TApplication& application) : application_(application) {}

  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t milliseconds);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  void SetOnTimer(TNotifyEvent handler);

 private:
  void Update();

  TApplication& application_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
  TNotifyEvent onTimer_;
  std::unique_ptr<platform::Timer> timer_;
};

}  // namespace rupomo
