// The settings dialog: two scroll bars with edit boxes that follow each
// other, and OK, Cancel and "標準" (standard values).
#pragma once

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

  void scb1Change();
  void scb2Change();
  void Edit1Change();
  void Edit2Change();
  void btnOKClick();
  void FormCreate();
  void btnCancelClick();
  void btnDefaultClick();

 private:
  std::string IniName;
};

}  // namespace rupomo
