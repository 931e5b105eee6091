// The Data Link Test's settings menu for the three windows: one row in each
// menu table,
//   Row{.part = MenuPart::Added, .add = &modem::AddDataMenuItem<TMain_Form>}
// makes "Data" with "Minutes" (1, 5, 15, 60) and "Profile" (the size
// profiles), radio items that set the session's DataMinutes and DataProfile.
// A batch run sets the minutes with --data-minutes (fractions allowed).
#pragma once

#include "classlib/classlib.h"
#include "forms/modem_form.h"

namespace forms {

classlib::TMenuItem* AddDataMenu(TModemForm& form, classlib::TMenuItem& menuBar);

template <class Form>
classlib::TMenuItem* AddDataMenuItem(Form& form, classlib::TMenuItem& menuBar) {
  return AddDataMenu(form, menuBar);
}

}  // namespace forms
