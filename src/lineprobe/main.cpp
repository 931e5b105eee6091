// lineprobe, the Modem Tester.
#include <memory>

#include "app/ProgramMain.h"
#include "lineprobe/LineprobeMain.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{"lineprobe",
                                 [] { return std::make_unique<lineprobe::TMain_Form>(); }};
  return app::ProgramMain(program, argc, argv);
}
