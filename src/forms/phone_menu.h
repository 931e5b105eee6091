// "P&hone" on the menu bar of every window: the Phone Check, and on the
// calling side "Which Bearer Works". One row in each menu table,
//   Row{.part = MenuPart::Added, .add = &forms::AddPhoneMenu<TMain_Form>}
// (batch actions "Phone/Phone Check" and "Phone/Which Bearer Works").
#pragma once

#include "classlib/classlib.h"
#include "forms/modem_form.h"

namespace forms {

/// Adds the menu to `menuBar` and returns it.
classlib::TMenuItem* AddPhoneMenuTo(TModemForm& form, classlib::TMenuItem& menuBar);

template <class Form>
classlib::TMenuItem* AddPhoneMenu(Form& form, classlib::TMenuItem& menuBar) {
  return AddPhoneMenuTo(form, menuBar);
}

}  // namespace forms
