// The settings dialog: two scroll bars with edit boxes that follow each
// other, and OK, Cancel and "標準" (standard values). Where the platform
// offers it (Linux), a third group below them: a check box and the minutes
// after which the saver starts by itself (Platform::IdleStart).
#pragma once

#include <memory>
#include <string>

#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace rupomo {

class TSetting : public TForm {
 public:
  // owner: the window that asked for the settings (0: none), see WindowSpec.
  explicit TSetting(TApplication& application, platform::WndHandle owner = 0);

  // Components, in the order the form declares them.
  TGroupBox GroupBox1;
  TGroupBox GroupBox2;
  TButton btnOK;
  TButton btnCancel;
  TScrollBar scb1;  // the timer interval, 1 to 100 milliseconds
  TScrollBar scb2;  // the average ticks between appearances, 5 to 100
  TEdit Edit1;
  TEdit Edit2;
  TButton btnDefault;
  // The third group, only where the platform offers it (else null).
  std::unique_ptr<TGroupBox> GroupBox3;
  std::unique_ptr<TCheckBox> chkIdle;
  std::unique_ptr<TEdit> EditIdle;
  std::unique_ptr<TLabel> lblIdle;

  void scb1Change();
  void scb2Change();
  void Edit1Change();
  void Edit2Change();
  void btnOKClick();
  void FormCreate();
  void btnCancelClick();
  void btnDefaultClick();

 private:
  // Stores the third group's choice; false once it has said why it could not.
  bool StoreIdleStart();

  std::string IniName;
};

}  // namespace rupomo
