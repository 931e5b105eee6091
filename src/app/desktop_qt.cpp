#include "app/desktop.h"
#include "app/failure.h"
#include "classlib/qt/qt_backend.h"

namespace app {

int RunDesktopWindow(const ProgramInfo& program, int argc, char** argv) {
  classlib::Application->ExceptionDetail = FailureDetail;
  return classlib::RunQtApplication(argc, argv, program.createForm);
}

}  // namespace app
