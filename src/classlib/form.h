// A form: a window with its main menu and its controls.
#pragma once

#include <string>
#include <vector>

#include "classlib/controls.h"
#include "classlib/menu.h"
#include "classlib/object.h"

namespace classlib {

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Name;
  std::string Caption;
  /// Shown in the title after the caption ("Caption – detail"); empty: none.
  std::string TitleDetail;
  /// The icon's name in the desktop's icon theme (the installed program's
  /// icon); empty: the toolkit's default.
  std::string IconName;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  TMenuItem Menu;  // the main menu's root; its items are the menu bar
  /// The controls on the form, in creation order (not owned).
  std::vector<TControl*> Controls;
  void InsertControl(TControl* control) { Controls.push_back(control); }
  /// Closing the main form asks the application to quit.
  void Close();
};

}  // namespace classlib
