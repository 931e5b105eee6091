#include "app/Desktop.h"
#include "app/Failure.h"
#include "classlib/qt/QtBackend.h"

namespace app {

int RunDesktopWindow(const ProgramInfo& program, int argc, char** argv) {
  classlib::Application->ExceptionDetail = FailureDetail;
  return classlib::RunQtApplication(argc, argv, program.createForm);
}

}  // namespace app
