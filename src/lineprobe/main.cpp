// lineprobe, the Modem Tester.
#include <memory>

#include "app/program_main.h"
#include "lineprobe/lineprobe_main.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{
      .name = "lineprobe",
      .createForm = [] { return std::make_unique<lineprobe::TMain_Form>(); },
      .exampleActions = {"Port/COM2", "Detect/19200", "File/Message Level/Debug", "Rover Test"}};
  return app::ProgramMain(program, argc, argv);
}
