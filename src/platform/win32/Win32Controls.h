// Native controls of the win32 backend's dialog windows: group boxes
// (BUTTON, BS_GROUPBOX), edit boxes, horizontal scroll bars and push buttons.
//
// Implements: showing the state that the portable controls set (without
// reporting it back), reporting what the user did (EN_CHANGE, scroll bar
// moves, BN_CLICKED), layout at 96 DPI scaled for the monitor, tab order.
// Does not implement: default or cancel buttons (there are none), any state
// of its own beyond what the control shows.
//
// All controls are children of the dialog window itself, also those placed in
// a group box: a group box only draws a frame, and its content stays a sibling
// placed relative to it, so every notification reaches the dialog directly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Win32Api.h"

namespace rupomo::platform::win32 {

class Win32Control;

// What a dialog window and its control peers share. The window and every
// peer hold it, so a peer that outlives its window finds the window gone.
struct DialogFrame {
  HWND window = nullptr;  // null once the window is destroyed
  UINT dpi = 96;
  FontSpec fontSpec;
  HFONT font = nullptr;
  std::vector<Win32Control*> controls;  // in creation order

  DialogFrame() = default;
  DialogFrame(const DialogFrame&) = delete;
  DialogFrame& operator=(const DialogFrame&) = delete;
  ~DialogFrame();

  // Makes the font for `newDpi` and places every control again.
  void UseDpi(UINT newDpi);
  // Places every control at its scaled position and orders them on the
  // window by tab order (which is also the Z-order the dialog keys walk).
  void Arrange();
};

class Win32Control final : public ControlPeer {
 public:
  Win32Control(std::shared_ptr<DialogFrame> frame, const ControlSpec& spec,
               ControlEvents& events, HINSTANCE instance, int id);
  ~Win32Control() override;
  Win32Control(const Win32Control&) = delete;
  Win32Control& operator=(const Win32Control&) = delete;

  void SetText(const std::string& text) override;
  void SetPosition(std::int32_t position) override;

  // Notifications, from the dialog's window procedure.
  void OnCommand(WORD code);
  void OnHorizontalScroll(WORD request);

  static Win32Control* FromHwnd(HWND control);
  HWND Hwnd() const { return hwnd_; }
  // The control's place in the dialog's client area at 96 DPI.
  const RECT& DesignRect() const { return design_; }
  // Tab orders from the window down to the control (group box, then inside).
  const std::vector<std::int32_t>& TabPath() const { return tabPath_; }

 private:
  std::string Text() const;

  std::shared_ptr<DialogFrame> frame_;
  ControlKind kind_;
  ControlEvents& events_;
  RECT design_{};
  std::vector<std::int32_t> tabPath_;
  HWND hwnd_ = nullptr;
  std::int32_t min_ = 0;
  std::int32_t max_ = 0;
  std::int32_t position_ = 0;
  bool settingText_ = false;  // SetText runs: the EN_CHANGE it causes is not the user's
};

}  // namespace rupomo::platform::win32
