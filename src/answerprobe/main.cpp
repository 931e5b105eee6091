// answerprobe, the Modem Answer.
#include <memory>

#include "answerprobe/answerprobe_main.h"
#include "app/program_main.h"

int main(int argc, char** argv) {
  const app::ProgramInfo program{
      .name = "answerprobe",
      .createForm = [] { return std::make_unique<answerprobe::TMain_Form>(); },
      .exampleActions = {"Port/COM2", "Detect/19200", "Wait For Connection/Serve As Base"}};
  return app::ProgramMain(program, argc, argv);
}
