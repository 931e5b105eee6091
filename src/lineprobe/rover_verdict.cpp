#include "lineprobe/rover_verdict.h"

#include <initializer_list>

namespace lineprobe {

namespace {

using Lines = std::initializer_list<const char*>;

// The texts differ between cases in a capital, an article or a trailing
// blank; each case keeps its own wording, as field users know it.
constexpr const char* kControllerNeedsNoFlow =
    "4700 users need to configure survey controller not to use flow control.";
constexpr const char* kDtrDsrLooped =
    "You must create a cable for this modem to work, DTR DSR Looped";
constexpr const char* kCannotDisable = "Flow Control can not be disabled";
constexpr const char* kCapitalCan = "Modem Can be used with a 37779 cable and a 5700";
constexpr const char* kD0For5700 = "5700 users need a 37779 and an init string of AT &D0";
constexpr const char* kEmptyFor5700 = "5700 users need a 37779 and an empty init string";
constexpr const char* kEmptyFor5700Blank = "5700 users need a 37779 and an empty init string ";

// A call works with DTR low, so DTR needs no advice: one case per flow-control result.
struct DtrFreeCase {
  FlowControlResult flow;
  Lines lines;
};
const DtrFreeCase kDtrFreeCases[] = {
    {FlowControlResult::RtsLow,
     {"Modem can be used with a 37779 cable and 4700 or 5700", "No init string needed",
      "Configure survey controller not to use flow control."}},
    {FlowControlResult::Q0,
     {"Modem can be used with a 37779 cable and 5700",
      "4700 users need a 37779 and an init string of AT \\Q0", kControllerNeedsNoFlow}},
    {FlowControlResult::K0,
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &K0", kControllerNeedsNoFlow}},
    {FlowControlResult::H0R1,
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &H0 &R1", kControllerNeedsNoFlow}},
    {FlowControlResult::None,
     {kCannotDisable, kCapitalCan, "4700 users need a 37779 and modem flow control cheater cable",
      kControllerNeedsNoFlow}},
};

// DTR must be high in the modem's default mode, one case per flow-control
// result; the middle
// lines depend on whether "AT &D0" made it ignore DTR.
struct DtrBoundCase {
  FlowControlResult flow;
  Lines first;
  Lines ignoreDtr;
  Lines noIgnoreDtr;
  const char* last;
};
const DtrBoundCase kDtrBoundCases[] = {
    {FlowControlResult::RtsLow,
     {"Modem can be used with a 37779 cable and 4700 or 5700"},
     {"Init String should be AT &D0"},
     {kDtrDsrLooped},
     "4700 users should configure survey controller not to use flow control."},
    {FlowControlResult::Q0,
     {"Modem can be used with a 37779 cable and 5700"},
     {kD0For5700, "4700 users need a 37779 and an init string of AT &D0 \\Q0"},
     {"5700 users need a 37779 and an exmpty init string ",
      "4700 users need a 37779 and an init string of AT \\Q0", kDtrDsrLooped},
     kControllerNeedsNoFlow},
    {FlowControlResult::K0,
     {"Modem can be used with a 37779 cable and a 5700"},
     {kD0For5700, "4700 users need a 37779 and an init string of AT &D0 &K0"},
     {kEmptyFor5700, "4700 users need a 37779 and an init string of AT &K0", kDtrDsrLooped},
     kControllerNeedsNoFlow},
    {FlowControlResult::H0R1,
     {"Modem can be used with a 37779 cable and a 5700"},
     {kD0For5700, "4700 users need a 37779 and an init string of AT &D0 &H0 &R1"},
     {kEmptyFor5700Blank, "4700 users need a 37779 and an init string of AT &H0 &R1",
      kDtrDsrLooped},
     kControllerNeedsNoFlow},
    {FlowControlResult::None,
     {kCannotDisable, kCapitalCan},
     {kD0For5700, "4700 users need a 37779 and an init string of AT &D0",
      "4700 users need a modem flow control cheater cable. Depending on cable &D0 may not be "
      "needed"},
     {kEmptyFor5700, "4700 users need a 37779 and an empty init string",
      "4700 users need a modem flow control cheater cable",
      "5700 users must create a cable for this modem to work, DTR DSR Looped",
      "4700 users must create a cable for this modem to work, DTR DSR Looped and flow control "
      "cheated"},
     kControllerNeedsNoFlow},
};

void Append(std::vector<std::string>& to, Lines lines) {
  for (const char* line : lines) to.emplace_back(line);
}

}  // namespace

FlowControlResult ChooseFlowControl(const RoverOutcomes& outcomes) {
  if (outcomes.ConnectsWithRtsLow) return FlowControlResult::RtsLow;
  if (outcomes.ConnectsWithQ0) return FlowControlResult::Q0;
  if (outcomes.ConnectsWithK0) return FlowControlResult::K0;
  if (outcomes.ConnectsWithH0R1) return FlowControlResult::H0R1;
  return FlowControlResult::None;
}

std::vector<std::string> RoverVerdict(const RoverOutcomes& outcomes, bool numericResults,
                                      bool dsrNormal) {
  std::vector<std::string> lines{""};
  const FlowControlResult flow = ChooseFlowControl(outcomes);
  if (outcomes.ConnectsWithoutDtr) {
    for (const DtrFreeCase& c : kDtrFreeCases) {
      if (c.flow == flow) Append(lines, c.lines);
    }
  } else {
    for (const DtrBoundCase& c : kDtrBoundCases) {
      if (c.flow != flow) continue;
      Append(lines, c.first);
      Append(lines, outcomes.IgnoreDtrWorks ? c.ignoreDtr : c.noIgnoreDtr);
      lines.emplace_back(c.last);
    }
  }
  if (numericResults) {
    lines.emplace_back(
        "Returns numeric results instead of verbal, need to use an init string of AT V1 (Or at "
        "V1 to the recommended init string)");
  }
  if (!dsrNormal)
    lines.emplace_back("DSR behaviour non standard. Standard Cheater cables will not work");
  lines.emplace_back("");
  lines.emplace_back(kRoverTestVersion);
  return lines;
}

std::string RoverVerdictHeadline(const std::vector<std::string>& verdict) {
  for (const std::string& line : verdict) {
    if (!line.empty()) return line;
  }
  return {};
}

}  // namespace lineprobe
