#include "forms/window_design.h"

namespace modem {
namespace {

constexpr WindowDesign kLineprobe{.caption = "Modem Tester",
                                  .left = 264,
                                  .top = 277,
                                  .width = 603,
                                  .height = 248,
                                  .memoWidth = 595,
                                  .memoHeight = 202,
                                  .memoScrollBars = classlib::TScrollStyle::ssVertical};

constexpr WindowDesign kAnswerprobe{.caption = "Modem Answer",
                                    .left = 427,
                                    .top = 273,
                                    .width = 603,
                                    .height = 248,
                                    .memoWidth = 595,
                                    .memoHeight = 202,
                                    .memoScrollBars = classlib::TScrollStyle::ssNone};

constexpr WindowDesign kCallprobe{.caption = "Modem Dial",
                                  .left = 372,
                                  .top = 234,
                                  .width = 603,
                                  .height = 248,
                                  .memoWidth = 595,
                                  .memoHeight = 202,
                                  .memoScrollBars = classlib::TScrollStyle::ssNone};

}  // namespace

const WindowDesign& WindowDesign::For(Program program) {
  switch (program) {
    case Program::Answerprobe:
      return kAnswerprobe;
    case Program::Callprobe:
      return kCallprobe;
    case Program::Lineprobe:
      break;
  }
  return kLineprobe;
}

}  // namespace modem
