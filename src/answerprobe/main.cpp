// answerprobe, the Modem Answer.
#include <memory>

#include "answerprobe/answerprobe_main.h"
#include "app/program_main.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{"answerprobe",
                                 [] { return std::make_unique<answerprobe::TMain_Form>(); }};
  return app::ProgramMain(program, argc, argv);
}
