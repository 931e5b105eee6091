#include <iostream>

#include "app/desktop.h"

namespace app {

int RunDesktopWindow(const ProgramInfo& program, int /*argc*/, char** /*argv*/) {
  std::cerr << program.name
            << ": built without the desktop window; run it with --batch (see --help)" << std::endl;
  return kExitUsage;
}

}  // namespace app
