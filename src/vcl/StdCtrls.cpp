/*
 * Keeps the state of the dialog controls and decides when their handlers run. A setter updates the
 * field, passes the value to peer_ and calls the handler directly; a user's action arrives through
 * a Peer method and reaches the handler through the application's Dispatch. Setters store before
 * they call the peer, so an echo of the same value finds nothing changed and raises no second
 * notification. StrToIntDef stands apart and reads numbers from text.
 */
#include "vcl/StdCtrls.h"

#include <algorithm>

#include "vcl/SysUtils.h"

namespace rupomo {

TGroupBox::TGroupBox(TForm& owner, const platform::ControlSpec& resource) : TControl(owner) {
  CreatePeer(resource, *this);
}

TEdit::TEdit(TForm& owner, const platform::ControlSpec& resource) : TControl(owner), text_(resource.Text) {
  CreatePeer(resource, *this);
}

void TEdit::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  peer_->SetText(text_);
  Change();
}

// The text is stored before the dispatch, so Text() is already current when OnChange runs. The
// peer shows it already and is not written to.
void TEdit::PeerTextChanged(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  owner_.Application().Dispatch([this] { Change(); });
}

void TEdit::Change() {
  if (OnChange) OnChange();
}

TScrollBar::TScrollBar(TForm& owner, const platform::ControlSpec& resource)
    : TControl(owner), min_(resource.Min), max_(resource.Max), position_(resource.Position) {
  // std::clamp in SetPosition is undefined when the upper bound lies below the lower, so such a
  // range is refused before a peer is created.
  if (max_ < min_) throw Exception("Scroll bar property out of range");
  CreatePeer(resource, *this);
}

void TScrollBar::SetPosition(std::int32_t position) {
  position = std::clamp(position, min_, max_);
  if (position == position_) return;
  position_ = position;
  peer_->SetPosition(position_);
  if (OnChange) OnChange();
}

void TScrollBar::PeerPositionChanged(std::int32_t position) {
  owner_.Application().Dispatch([this, position] { SetPosition(position); });
}

TButton::TButton(TForm& owner, const platform::ControlSpec& resource) : TControl(owner) {
  CreatePeer(resource, *this);
}

void TButton::PeerClicked() {
  if (OnClick) owner_.Application().Dispatch(OnClick);
}

TCheckBox::TCheckBox(TForm& owner, const platform::ControlSpec& resource)
    : TControl(owner), checked_(resource.Position != 0) {
  CreatePeer(resource, *this);
}

void TCheckBox::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  peer_->SetPosition(checked ? 1 : 0);
  if (OnClick) OnClick();
}

void TCheckBox::PeerPositionChanged(std::int32_t position) {
  const bool checked = position != 0;
  owner_.Application().Dispatch([this, checked] {
    if (checked == checked_) return;
    checked_ = checked;
    if (OnClick) OnClick();
  });
}

TLabel::TLabel(TForm& owner, const platform::ControlSpec& resource) : TControl(owner) {
  CreatePeer(resource, *this);
}

std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // Blanks, a lone sign or a lone "$" end here, with no digits to read.
  if (i == text.size()) return fallback;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return fallback;
    }
    value = value * (hex ? 16 : 10) + digit;
    // Checking after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot wrap, however long the text.
    if (value > 0xFFFFFFFFull) return fallback;
  }
  if (hex) {
    // A hexadecimal number gives the 32-bit pattern it spells; the sign negates it.
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    // "$FFFFFFFF" gives -1, and so does "-$1", through unsigned wraparound.
    return static_cast<std::int32_t>(negative ? 0u - bits : bits);
  }
  const std::int64_t signedValue = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
  // "4294967295" passes the loop but is refused here; "-2147483648" is just accepted.
  if (signedValue < INT32_MIN || signedValue > INT32_MAX) return fallback;
  return static_cast<std::int32_t>(signedValue);
}

}  // namespace rupomo
