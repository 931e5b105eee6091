// A program's main(): the command line decides between the desktop window,
// a batch run and the commands that only print or look at the ports.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "classlib/forward.h"

namespace app {

struct ProgramInfo {
  std::string name;  // "lineprobe"
  /// Makes the main window, design and creation handler included.
  std::function<std::unique_ptr<classlib::TForm>()> createForm;
  /// What its batch runs do their own way (nothing, for most programs).
  BatchHooks batch = {};
  /// A few of its actions, the examples of --help (and so of the man page).
  std::vector<std::string> exampleActions = {};
};

/// The program's main(): with --batch the batch run, else the desktop window.
int ProgramMain(const ProgramInfo& program, int argc, char** argv);

}  // namespace app
