// Each program's main window as designed: its caption, place and size, and
// its log box. The session's options (modem/program_options.h) say how the
// program talks to the modem; this says only how its window looks.
#pragma once

#include "classlib/classlib.h"
#include "modem/program_options.h"

namespace forms {

struct WindowDesign {
  const char* caption;
  int left, top, width, height;
  int memoWidth, memoHeight;
  classlib::TScrollStyle memoScrollBars;

  static const WindowDesign& For(modem::Program program);
};

}  // namespace forms
