/*
 * Builds the settings dialog and carries its values between the settings file and the controls.
 * The constructor creates the controls, connects their handlers and then has FormCreate load the
 * stored values. Each scroll bar and its edit box write to one another through their change
 * handlers, and OK saves the scroll bars' positions, not the edit texts. The optional third group
 * has its own storage in the platform, read in FormCreate and written by StoreIdleStart after the
 * settings file. A failed write leaves the dialog open.
 */
#include "units/SettingF.h"

#include <algorithm>

#include "units/SettingsFile.h"

namespace rupomo {
namespace {

using platform::ControlKind;
using platform::ControlSpec;

// The third group (Platform::OffersIdleStart): its place, and the minutes
// the edit box accepts (the watcher's range) and shows at first.
constexpr std::int32_t kIdleGroupTop = 176;
// The group is 65 high with 16 left beneath it: 176 + 65 + 16 = 257 as the client height, against
// 173 without the group.
constexpr std::int32_t kIdleGroupBottom = kIdleGroupTop + 65 + 16;
constexpr std::int32_t kIdleMinutesMin = 1;
constexpr std::int32_t kIdleMinutesMax = 540;

// The texts are in the user's language (platform::Platform::Translate): the
// English wording here is each text's name in the catalogues.
platform::WindowSpec FormResource(platform::Platform& platform, platform::WndHandle owner) {
  platform::WindowSpec spec;
  spec.Owner = owner;
  spec.Caption = platform.Translate("RupomoSaver Settings");
  spec.Kind = platform::WindowKind::Dialog;
  // The client area; the third group adds a row below the two.
  spec.Bounds = {228, 150, 228 + 413, 150 + (platform.OffersIdleStart() ? kIdleGroupBottom : 173)};
  // Each language's face: the layout was made for 15-pixel characters.
  spec.Font = {platform.Translate("MS Shell Dlg 2"), -15};
  return spec;
}

// Gathers what the controls have in common into one spec. A null parent puts the control on the
// form itself; otherwise left and top count from the parent group, which is why Edit1 and Edit2
// can share 16, 24.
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

// Both bars have the same place within their groups and come second in tab order, after the edit
// box. The starting position 30 matches the edit boxes' initial "30" and lies inside both ranges,
// 1 to 100 and 5 to 100.
ControlSpec ScrollBar(const char* name, const platform::ControlPeer* parent, std::int32_t min, std::int32_t max) {
  ControlSpec spec = Component(name, ControlKind::HScrollBar, parent, 104, 24, 161, 25, 1);
  spec.Min = min;
  spec.Max = max;
  spec.Position = 30;
  return spec;
}

}  // namespace

// Members are initialised in the order the class declares them, so the group boxes must stay
// declared before the scroll bars and edit boxes, which take their PeerHandle as parent.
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
  // Without this offer the four pointers stay null, and the rest of the class must test for that
  // before using them. FormResource asks the same question for the window's height.
  if (application.Platform().OffersIdleStart()) {
    platform::Platform& platform = application.Platform();
    GroupBox3 = std::make_unique<TGroupBox>(
        *this, Component("GroupBox3", ControlKind::GroupBox, nullptr, 16, kIdleGroupTop, 385, 65, 5,
                         platform.Translate("Start by itself")));
    ControlSpec check = Component("chkIdle", ControlKind::CheckBox, GroupBox3->PeerHandle(), 16, 24, 128, 23, 0,
                                  platform.Translate("Start after"));
    chkIdle = std::make_unique<TCheckBox>(*this, check);
    EditIdle = std::make_unique<TEdit>(
        *this, Component("EditIdle", ControlKind::Edit, GroupBox3->PeerHandle(), 148, 24, 49, 23, 1, "10"));
    lblIdle = std::make_unique<TLabel>(
        *this, Component("lblIdle", ControlKind::Label, GroupBox3->PeerHandle(), 204, 26, 173, 20, 2,
                         platform.Translate("minutes without input")));
  }
  // Comes last because FormCreate uses the controls, the third group included, and needs the
  // change handlers already in place.
  OnCreate = [this] { FormCreate(); };
  DoCreate();
}

// Loads the stored values through the dialog's read, which replaces out-of-range numbers without
// writing, so opening the dialog and cancelling leaves the settings file as it was.
void TSetting::FormCreate() {
  IniName = SettingsPathFor(Application().Platform(), Application().ExeName());
  const TSettings settings = ReadDialogSettings(Application().Platform(), IniName);
  scb1.SetPosition(settings.Interval);
  scb2.SetPosition(settings.Frequency);
  // The third group's controls are created together, so chkIdle alone tells whether EditIdle
  // exists.
  if (chkIdle) {
    const platform::Platform::IdleStart idle = Application().Platform().ReadIdleStart();
    chkIdle->SetChecked(idle.Enabled);
    EditIdle->SetText(std::to_string(idle.Minutes));
  }
}

void TSetting::scb1Change() { Edit1.SetText(std::to_string(scb1.Position())); }

void TSetting::scb2Change() { Edit2.SetText(std::to_string(scb2.Position())); }

// Text that is no number, such as an emptied box, becomes -1, which lies below the minimum of
// either bar.
void TSetting::Edit1Change() { scb1.SetPosition(StrToIntDef(Edit1.Text(), -1)); }

void TSetting::Edit2Change() { scb2.SetPosition(StrToIntDef(Edit2.Text(), -1)); }

// Saves the settings file first and the third group second, and closes once both have succeeded.
// If the second step fails, the interval and frequency are already stored, and Cancel does not
// take them back.
void TSetting::btnOKClick() {
  // The path is worked out again because it depends on whether the program's folder is writable
  // now, which may have changed since FormCreate.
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
  if (chkIdle && !StoreIdleStart()) return;
  Close();
}

// The minutes are stored even when the box is unchecked, so the user's number survives switching
// the start off. EditIdle has no change handler; its text is first judged here: 0 becomes 1, 600
// becomes 540, and "abc" gives the minutes stored before, clamped likewise.
bool TSetting::StoreIdleStart() {
  platform::Platform& platform = Application().Platform();
  platform::Platform::IdleStart choice;
  choice.Enabled = chkIdle->Checked();
  // What the box holds, kept within what the watcher takes; not a number:
  // what it was.
  choice.Minutes = std::clamp(StrToIntDef(EditIdle->Text(), platform.ReadIdleStart().Minutes), kIdleMinutesMin,
                              kIdleMinutesMax);
  // Shows the number actually being stored, which matters when the write fails and the dialog
  // stays open.
  EditIdle->SetText(std::to_string(choice.Minutes));
  const platform::FileWriteResult result = platform.WriteIdleStart(choice);
  if (result.Written) return true;
  Application().MessageBox(platform.Translate("The setting to start by itself could not be saved.") + "\n" +
                               platform.IdleStartFile() + "\n" + result.Reason,
                           Application().Title, platform::MessageBoxStyle::Ok | platform::MessageBoxStyle::IconError);
  return false;
}

void TSetting::btnCancelClick() { Close(); }

// Moves the two scroll bars only: the third group keeps its state, and nothing is stored until OK.
void TSetting::btnDefaultClick() {
  scb1.SetPosition(kDefaultInterval);
  scb2.SetPosition(kDefaultFrequency);
}

}  // namespace rupomo
