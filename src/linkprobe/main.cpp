// linkprobe, the Modem Link: both ends of a modem link in one run.
#include <memory>
#include <ostream>

#include "app/program_main.h"
#include "linkprobe/linkprobe_main.h"

int main(int argc, char** argv) {
  app::ProgramInfo program{"linkprobe", [] { return std::make_unique<linkprobe::TMain_Form>(); }};
  program.exampleActions = {"Port/COM1", "Base Port/COM2", "Rover Test"};
  // The timeline holds both sides; the verdict follows the outcome line.
  program.batch.saveTimeline = [](classlib::TForm& form, const timeline::Timeline& t,
                                  const std::string& path) {
    return linkprobe::SaveLinkTimeline(static_cast<linkprobe::TMain_Form&>(form).TimelineOf(t),
                                       path);
  };
  program.batch.closingLines = [](classlib::TForm& form, std::ostream& err) {
    for (const std::string& line : static_cast<linkprobe::TMain_Form&>(form).VerdictLines())
      err << line << '\n';
  };
  return app::ProgramMain(program, argc, argv);
}
