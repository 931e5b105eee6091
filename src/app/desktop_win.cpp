#include "app/desktop.h"
#include "app/failure.h"
#include "classlib/win/win32_backend.h"

namespace app {

int RunDesktopWindow(const ProgramInfo& program, int /*argc*/, char** /*argv*/) {
  classlib::Application->ExceptionDetail = FailureDetail;
  return classlib::RunWin32Application(program.createForm);
}

}  // namespace app
