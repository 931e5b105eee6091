// "File › Save Timeline..." for the three windows: one row in each menu
// table,
//   Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddSaveTimelineItem<TMain_Form>}
// makes the item and a recorder that watches the window's tests; the item
// asks for a file name and writes the last (or running) test's timeline.
#pragma once

#include <functional>
#include <string>

#include "classlib/classlib.h"
#include "forms/modem_form.h"

namespace timeline {
struct Timeline;
}

namespace forms {

/// Writes a recorded test's timeline to a file: an empty text, or why not.
using TimelineSaver =
    std::function<std::string(const timeline::Timeline&, const std::string& path)>;

/// The item; `save` writes what was recorded (empty: the picture of the
/// window's test alone, as SaveTimeline draws it).
classlib::TMenuItem* AddSaveTimeline(TModemForm& form, classlib::TMenuItem& parent,
                                     TimelineSaver save = {});

template <class Form>
classlib::TMenuItem* AddSaveTimelineItem(Form& form, classlib::TMenuItem& parent) {
  return AddSaveTimeline(form, parent);
}

}  // namespace forms
