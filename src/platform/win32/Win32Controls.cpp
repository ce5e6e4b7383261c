// Native dialog controls of the win32 backend; see Win32Controls.h.
#include "Win32Controls.h"

#include <algorithm>

#include "Dpi.h"

namespace rupomo::platform::win32 {

DialogFrame::~DialogFrame() {
  if (font != nullptr) DeleteObject(font);
}

void DialogFrame::UseDpi(UINT newDpi) {
  dpi = newDpi;
  const std::wstring face = WideFromUtf8(fontSpec.Face);
  LOGFONTW logFont{};
  logFont.lfHeight = ScaleToDpi(fontSpec.Height, dpi);
  logFont.lfWeight = FW_NORMAL;
  // The Japanese form's font is a Japanese one; where the face is missing,
  // the system substitutes a font of this character set.
  logFont.lfCharSet = JapaneseUserInterface() ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
  logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
  logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  lstrcpynW(logFont.lfFaceName, face.c_str(), LF_FACESIZE);
  HFONT newFont = CreateFontIndirectW(&logFont);
  for (Win32Control* control : controls)
    SendMessageW(control->Hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(newFont), TRUE);
  if (font != nullptr) DeleteObject(font);
  font = newFont;
  Arrange();
}

void DialogFrame::Arrange() {
  if (window == nullptr) return;
  std::vector<Win32Control*> byTab = controls;
  std::stable_sort(byTab.begin(), byTab.end(), [](const Win32Control* a, const Win32Control* b) {
    return a->TabPath() < b->TabPath();
  });
  HWND above = HWND_TOP;
  for (Win32Control* control : byTab) {
    const RECT& r = control->DesignRect();
    // Scaling both edges keeps neighbouring controls flush at any DPI.
    const int left = ScaleToDpi(r.left, dpi);
    const int top = ScaleToDpi(r.top, dpi);
    SetWindowPos(control->Hwnd(), above, left, top, ScaleToDpi(r.right, dpi) - left,
                 ScaleToDpi(r.bottom, dpi) - top, SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    above = control->Hwnd();
  }
}

namespace {

struct NativeClass {
  const wchar_t* name;
  DWORD style;
  DWORD exStyle;
};

NativeClass NativeClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::GroupBox:
      return {L"BUTTON", BS_GROUPBOX, 0};
    case ControlKind::Edit:
      return {L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, WS_EX_CLIENTEDGE};
    case ControlKind::HScrollBar:
      return {L"SCROLLBAR", WS_TABSTOP | SBS_HORZ, 0};
    case ControlKind::CheckBox:
      return {L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0};
    case ControlKind::Label:
      return {L"STATIC", SS_LEFT, 0};
    case ControlKind::Button:
      break;
  }
  // A plain push button: never the default button, so Enter presses nothing.
  return {L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON, 0};
}

// A group box draws its caption a fixed few pixels from the frame's corner,
// which at a high DPI leaves it flush against the corner and the line: a
// space on either side, as wide as the font, keeps them apart at any DPI.
std::wstring ShownText(ControlKind kind, const std::string& text) {
  switch (kind) {
    case ControlKind::HScrollBar:
      return {};
    case ControlKind::GroupBox:
      return text.empty() ? std::wstring() : L" " + WideFromUtf8(text) + L" ";
    case ControlKind::Edit:
    case ControlKind::Button:
    case ControlKind::CheckBox:
    case ControlKind::Label:
      break;
  }
  return WideFromUtf8(text);
}

}  // namespace

Win32Control::Win32Control(std::shared_ptr<DialogFrame> frame, const ControlSpec& spec,
                           ControlEvents& events, HINSTANCE instance, int id)
    : frame_(std::move(frame)),
      kind_(spec.Kind),
      events_(events),
      min_(spec.Min),
      max_(spec.Max),
      position_(spec.Position) {
  // Positions are relative to the parent's client area, which for a group
  // box starts at its top-left corner.
  LONG originX = 0;
  LONG originY = 0;
  for (const Win32Control* candidate : frame_->controls) {
    if (static_cast<const ControlPeer*>(candidate) == spec.Parent) {
      originX = candidate->DesignRect().left;
      originY = candidate->DesignRect().top;
      tabPath_ = candidate->TabPath();
      break;
    }
  }
  tabPath_.push_back(spec.TabOrder);
  design_ = {originX + spec.Left, originY + spec.Top, originX + spec.Left + spec.Width,
             originY + spec.Top + spec.Height};

  const NativeClass native = NativeClassOf(kind_);
  const std::wstring text = ShownText(kind_, spec.Text);
  hwnd_ = CreateWindowExW(native.exStyle, native.name, text.c_str(),
                          WS_CHILD | WS_VISIBLE | native.style, 0, 0, 0, 0, frame_->window,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (hwnd_ == nullptr) return;
  if (kind_ == ControlKind::HScrollBar) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE;
    info.nMin = min_;
    info.nMax = max_;
    info.nPage = 0;
    info.nPos = position_;
    SetScrollInfo(hwnd_, SB_CTL, &info, TRUE);
  }
  if (frame_->font != nullptr)
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(frame_->font), FALSE);
  // Notifications find their peer through the control's user data; set only
  // now, so nothing said during creation is taken for the user's doing.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  frame_->controls.push_back(this);
  frame_->Arrange();
}

Win32Control::~Win32Control() {
  auto& all = frame_->controls;
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  // The control died with its window if the window went first.
  if (hwnd_ != nullptr && frame_->window != nullptr && IsWindow(hwnd_)) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

Win32Control* Win32Control::FromHwnd(HWND control) {
  if (control == nullptr) return nullptr;
  return reinterpret_cast<Win32Control*>(GetWindowLongPtrW(control, GWLP_USERDATA));
}

std::string Win32Control::Text() const {
  const int length = GetWindowTextLengthW(hwnd_);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return Utf8FromWide(text);
}

void Win32Control::SetText(const std::string& text) {
  if (hwnd_ == nullptr || frame_->window == nullptr) return;
  settingText_ = true;
  SetWindowTextW(hwnd_, ShownText(kind_, text).c_str());
  settingText_ = false;
}

void Win32Control::SetPosition(std::int32_t position) {
  if (kind_ == ControlKind::CheckBox) {
    if (hwnd_ != nullptr) SendMessageW(hwnd_, BM_SETCHECK, position != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
    return;
  }
  position_ = std::clamp(position, min_, std::max(min_, max_));
  if (hwnd_ != nullptr && frame_->window != nullptr)
    SetScrollPos(hwnd_, SB_CTL, position_, TRUE);  // sends nothing
}

void Win32Control::OnCommand(WORD code) {
  if (kind_ == ControlKind::Edit && code == EN_CHANGE && !settingText_) {
    events_.PeerTextChanged(Text());
  } else if (kind_ == ControlKind::Button && code == BN_CLICKED) {
    events_.PeerClicked();
  } else if (kind_ == ControlKind::CheckBox && code == BN_CLICKED) {
    events_.PeerPositionChanged(SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  }
  // Nothing of this peer may be used here: the handler may have destroyed it.
}

void Win32Control::OnHorizontalScroll(WORD request) {
  if (kind_ != ControlKind::HScrollBar) return;
  std::int32_t next = position_;
  switch (request) {
    case SB_LINELEFT:
    case SB_PAGELEFT:  // the trough moves by 1, like the arrows
      next = position_ - 1;
      break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT:
      next = position_ + 1;
      break;
    case SB_LEFT:
      next = min_;
      break;
    case SB_RIGHT:
      next = max_;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_TRACKPOS;
      if (!GetScrollInfo(hwnd_, SB_CTL, &info)) return;
      next = info.nTrackPos;
      break;
    }
    default:  // SB_ENDSCROLL
      return;
  }
  next = std::clamp(next, min_, std::max(min_, max_));
  if (next == position_) return;
  position_ = next;
  SetScrollPos(hwnd_, SB_CTL, position_, TRUE);
  events_.PeerPositionChanged(next);
  // As in OnCommand: the peer may be gone now.
}

}  // namespace rupomo::platform::win32
