#include "forms/window_design.h"

namespace forms {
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

const WindowDesign& WindowDesign::For(modem::Program program) {
  switch (program) {
    case modem::Program::Answerprobe:
      return kAnswerprobe;
    case modem::Program::Callprobe:
      return kCallprobe;
    case modem::Program::Lineprobe:
      break;
  }
  return kLineprobe;
}

}  // namespace forms
