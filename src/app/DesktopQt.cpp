#include "app/Desktop.h"
#include "classlib/qt/QtBackend.h"

namespace app {

int RunDesktopWindow(const ProgramInfo& program, int argc, char** argv) {
  return classlib::RunQtApplication(argc, argv, program.createForm);
}

}  // namespace app
