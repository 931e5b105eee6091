// "File › Save Timeline..." for the three windows: one row in each menu
// table,
//   Row{.depth = 1, .part = MenuPart::Added, .add = &timeline::AddSaveTimelineItem<TMain_Form>}
// makes the item and a recorder that watches the window's tests; the item
// asks for a file name and writes the last (or running) test's timeline.
#pragma once

#include "classlib/classlib.h"
#include "forms/modem_form.h"

namespace timeline {

classlib::TMenuItem* AddSaveTimeline(modem::TModemForm& form, classlib::TMenuItem& parent);

template <class Form>
classlib::TMenuItem* AddSaveTimelineItem(Form& form, classlib::TMenuItem& parent) {
  return AddSaveTimeline(form, parent);
}

}  // namespace timeline
