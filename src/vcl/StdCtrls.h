// Dialog controls: group box, edit box, horizontal scroll bar, button, check
// box and label.
// The state and the change semantics live here; the platform's peer only
// shows them and reports what the user did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Platform.h"
#include "vcl/Forms.h"

namespace rupomo {

class TControl {
 public:
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  // The parent handle a child control names in its ControlSpec.
  const platform::ControlPeer* PeerHandle() const { return peer_.get(); }

 protected:
  explicit TControl(TForm& owner) : owner_(owner) {}
  void CreatePeer(const platform::ControlSpec& spec, platform::ControlEvents& events) {
    peer_ = owner_.Window().CreateControl(spec, events);
  }
  TForm& owner_;
  std::unique_ptr<platform::ControlPeer> peer_;
};

class TGroupBox : public TControl, private platform::ControlEvents {
 public:
  TGroupBox(TForm& owner, const platform::ControlSpec& resource);

 private:
  void PeerTextChanged(const std::string&) override {}
  void PeerPositionChanged(std::int32_t) override {}
  void PeerClicked() override {}
};

class TEdit : public TControl, private platform::ControlEvents {
 public:
  TEdit(TForm& owner, const platform::ControlSpec& resource);

  const std::string& Text() const { return text_; }
  // Setting the text it already has does nothing; otherwise OnChange follows.
  void SetText(const std::string& text);
  TNotifyEvent OnChange;

 private:
  void PeerTextChanged(const std::string& text) override;
  void PeerPositionChanged(std::int32_t) override {}
  void PeerClicked() override {}
  void Change();

  std::string text_;
};

class TScrollBar : public TControl, private platform::ControlEvents {
 public:
  TScrollBar(TForm& owner, const platform::ControlSpec& resource);

  std::int32_t Min() const { return min_; }
  std::int32_t Max() const { return max_; }
  std::int32_t Position() const { return position_; }
  // Clamps into Min .. Max; OnChange follows only when the clamped value
  // differs from the position it had.
  void SetPosition(std::int32_t position);
  TNotifyEvent OnChange;

 private:
  void PeerTextChanged(const std::string&) override {}
  void PeerPositionChanged(std::int32_t position) override;
  void PeerClicked() override {}

  std::int32_t min_;
  std::int32_t max_;
  std::int32_t position_;
};

class TButton : public TControl, private platform::ControlEvents {
 public:
  TButton(TForm& owner, const platform::ControlSpec& resource);
  TNotifyEvent OnClick;

 private:
  void PeerTextChanged(const std::string&) override {}
  void PeerPositionChanged(std::int32_t) override {}
  void PeerClicked() override;
};

class TCheckBox : public TControl, private platform::ControlEvents {
 public:
  TCheckBox(TForm& owner, const platform::ControlSpec& resource);

  bool Checked() const { return checked_; }
  // OnClick follows only when the state changes, from the user or from here.
  void SetChecked(bool checked);
  TNotifyEvent OnClick;

 private:
  void PeerTextChanged(const std::string&) override {}
  void PeerPositionChanged(std::int32_t position) override;
  void PeerClicked() override {}

  bool checked_;
};

class TLabel : public TControl, private platform::ControlEvents {
 public:
  TLabel(TForm& owner, const platform::ControlSpec& resource);

 private:
  void PeerTextChanged(const std::string&) override {}
  void PeerPositionChanged(std::int32_t) override {}
  void PeerClicked() override {}
};

// The run time's text-to-integer conversion: leading blanks, a sign, and "$"
// before a hexadecimal number are accepted; anything after the digits makes
// the text not a number, and so does a value beyond 32 bits. Returns
// fallback for text that is not a number. (The program's other integer
// readers, side by side: core/IniFile.h.)
std::int32_t StrToIntDef(const std::string& text, std::int32_t fallback);

}  // namespace rupomo
