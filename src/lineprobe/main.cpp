// lineprobe, the Modem Tester.
#include <memory>

#include "app/program_main.h"
#include "lineprobe/lineprobe_main.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{"lineprobe",
                                 [] { return std::make_unique<lineprobe::TMain_Form>(); }};
  return app::ProgramMain(program, argc, argv);
}
