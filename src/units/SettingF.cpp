#include "units/SettingF.h"

#include "units/SettingsFile.h"

namespace rupomo {
namespace {

using platform::ControlKind;
using platform::ControlSpec;

// The texts are in the user's language (platform::Platform::Translate): the
// English wording here is each text's name in the catalogues.
platform::WindowSpec FormResource(platform::Platform& platform, platform::WndHandle owner) {
  platform::WindowSpec spec;
  spec.Owner = owner;
  spec.Caption = platform.Translate("RupomoSaver Settings");
  spec.Kind = platform::WindowKind::Dialog;
  spec.Bounds = {228, 150, 228 + 413, 150 + 173};  // the client area
  // Each language's face: the layout was made for 15-pixel characters.
  spec.Font = {platform.Translate("MS Shell Dlg 2"), -15};
  return spec;
}

ControlSpec Component(const char* name, ControlKind kind, const platform::ControlPeer* parent, std::int32_t left, std::int32_t top,
                      std::int32_t width, std::int32_t height, std::int32_t tabOrder, std::string text = {}) {
  ControlSpec spec;
  spec.Name = name;
  spec.Kind = kind;
  spec.Parent = parent;
  spec.Left = left;
  spec.Top = top;
  spec.Width = width;
  spec.Height = height;
  spec.TabOrder = tabOrder;
  spec.Text = std::move(text);
  return spec;
}

ControlSpec ScrollBar(const char* name, const platform::ControlPeer* parent, std::int32_t min, std::int32_t max) {
  ControlSpec spec = Component(name, ControlKind::HScrollBar, parent, 104, 24, 161, 25, 1);
  spec.Min = min;
  spec.Max = max;
  spec.Position = 30;
  return spec;
}

}  // namespace

TSetting::TSetting(TApplication& application, platform::WndHandle owner)
    : TForm(application, FormResource(application.Platform(), owner)),
      GroupBox1(*this, Component("GroupBox1", ControlKind::GroupBox, nullptr, 16, 16, 281, 65, 0,
                                 application.Platform().Translate("Interval (milliseconds)"))),
      GroupBox2(*this, Component("GroupBox2", ControlKind::GroupBox, nullptr, 16, 96, 281, 65, 1,
                                 application.Platform().Translate("Average appearance interval"))),
      btnOK(*this, Component("btnOK", ControlKind::Button, nullptr, 312, 48, 89, 25, 2, "OK")),
      btnCancel(*this, Component("btnCancel", ControlKind::Button, nullptr, 312, 80, 89, 25, 3, "Cancel")),
      scb1(*this, ScrollBar("scb1", GroupBox1.PeerHandle(), kIntervalMin, kIntervalMax)),
      scb2(*this, ScrollBar("scb2", GroupBox2.PeerHandle(), kFrequencyMin, kFrequencyMax)),
      Edit1(*this, Component("Edit1", ControlKind::Edit, GroupBox1.PeerHandle(), 16, 24, 65, 23, 0, "30")),
      Edit2(*this, Component("Edit2", ControlKind::Edit, GroupBox2.PeerHandle(), 16, 24, 65, 23, 0, "30")),
      btnDefault(*this, Component("btnDefault", ControlKind::Button, nullptr, 312, 128, 89, 25, 4,
                                  application.Platform().Translate("Default"))) {
  scb1.OnChange = [this] { scb1Change(); };
  scb2.OnChange = [this] { scb2Change(); };
  Edit1.OnChange = [this] { Edit1Change(); };
  Edit2.OnChange = [this] { Edit2Change(); };
  btnOK.OnClick = [this] { btnOKClick(); };
  btnCancel.OnClick = [this] { btnCancelClick(); };
  btnDefault.OnClick = [this] { btnDefaultClick(); };
  OnCreate = [this] { FormCreate(); };
  DoCreate();
}

void TSetting::FormCreate() {
  IniName = SettingsPathFor(Application().Platform(), Application().ExeName());
  const TSettings settings = ReadDialogSettings(Application().Platform(), IniName);
  scb1.SetPosition(settings.Interval);
  scb2.SetPosition(settings.Frequency);
}

void TSetting::scb1Change() { Edit1.SetText(std::to_string(scb1.Position())); }

void TSetting::scb2Change() { Edit2.SetText(std::to_string(scb2.Position())); }

void TSetting::Edit1Change() { scb1.SetPosition(StrToIntDef(Edit1.Text(), -1)); }

void TSetting::Edit2Change() { scb2.SetPosition(StrToIntDef(Edit2.Text(), -1)); }

void TSetting::btnOKClick() {
  IniName = SettingsPathFor(Application().Platform(), Application().ExeName());
  const platform::FileWriteResult result =
      WriteDialogSettings(Application().Platform(), IniName, scb1.Position(), scb2.Position());
  if (!result.Written) {
    // Closing as if it had saved would lose the user's values unnoticed: say
    // so, and keep the dialog open for another try or Cancel.
    Application().MessageBox(Application().Platform().Translate("The settings could not be saved.") + "\n" + IniName + "\n" + result.Reason, Application().Title,
                             platform::MessageBoxStyle::Ok | platform::MessageBoxStyle::IconError);
    return;
  }
  Close();
}

void TSetting::btnCancelClick() { Close(); }

void TSetting::btnDefaultClick() {
  scb1.SetPosition(kDefaultInterval);
  scb2.SetPosition(kDefaultFrequency);
}

}  // namespace rupomo
