#include "app/Desktop.h"
#include "app/Failure.h"
#include "classlib/win/Win32Backend.h"

namespace app {

int RunDesktopWindow(const ProgramInfo& program, int /*argc*/, char** /*argv*/) {
  classlib::Application->ExceptionDetail = FailureDetail;
  return classlib::RunWin32Application(program.createForm);
}

}  // namespace app
