// callprobe, the Modem Dial.
#include <memory>

#include "app/program_main.h"
#include "callprobe/callprobe_main.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{
      .name = "callprobe",
      .createForm = [] { return std::make_unique<callprobe::TMain_Form>(); },
      .exampleActions = {"Port/COM2", "Detect/19200", "Dial"}};
  return app::ProgramMain(program, argc, argv);
}
