// callprobe, the Modem Dial.
#include <memory>

#include "app/program_main.h"
#include "callprobe/callprobe_main.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{"callprobe",
                                 [] { return std::make_unique<callprobe::TMain_Form>(); }};
  return app::ProgramMain(program, argc, argv);
}
