// The Rover verdict as a table: a modem that connects without DTR and one
// that needs it, each with every way flow control came off (RTS low, \Q0,
// &K0, &H0 &R1, or none) and both values of IgnoreDtrWorks; then the order of
// the flow-control results and the notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lineprobe/rover_verdict.h"

namespace lineprobe {
namespace {

using Lines = std::vector<std::string>;

// Which calls worked, as the letters of the outcome fields that are set:
// D ConnectsWithoutDtr, I IgnoreDtrWorks, R ConnectsWithRtsLow, Q ConnectsWithQ0,
// H ConnectsWithH0R1, K ConnectsWithK0.
RoverOutcomes Outcomes(const std::string& set) {
  RoverOutcomes o;
  for (const char c : set) {
    switch (c) {
      case 'D':
        o.ConnectsWithoutDtr = true;
        break;
      case 'I':
        o.IgnoreDtrWorks = true;
        break;
      case 'R':
        o.ConnectsWithRtsLow = true;
        break;
      case 'Q':
        o.ConnectsWithQ0 = true;
        break;
      case 'H':
        o.ConnectsWithH0R1 = true;
        break;
      case 'K':
        o.ConnectsWithK0 = true;
        break;
      default:
        ADD_FAILURE() << "unknown outcome letter " << c;
    }
  }
  return o;
}

struct VerdictCase {
  const char* name;
  const char* outcomes;
  Lines caseLines;  // between the opening blank and the notes
};

const char* const kController =
    "4700 users need to configure survey controller not to use flow control.";
const char* const kLooped = "You must create a cable for this modem to work, DTR DSR Looped";

const VerdictCase kCases[] = {
    // ---- ConnectsWithoutDtr: IgnoreDtrWorks is not consulted ----
    {"no DTR needed, RTS low",
     "DR",
     {"Modem can be used with a 37779 cable and 4700 or 5700", "No init string needed",
      "Configure survey controller not to use flow control."}},
    {"no DTR needed, RTS low, D0 works too",
     "DIR",
     {"Modem can be used with a 37779 cable and 4700 or 5700", "No init string needed",
      "Configure survey controller not to use flow control."}},
    {"no DTR needed, backslash Q0",
     "DQ",
     {"Modem can be used with a 37779 cable and 5700",
      "4700 users need a 37779 and an init string of AT \\Q0", kController}},
    {"no DTR needed, backslash Q0, D0 works too",
     "DIQH",
     {"Modem can be used with a 37779 cable and 5700",
      "4700 users need a 37779 and an init string of AT \\Q0", kController}},
    {"no DTR needed, K0",
     "DK",
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &K0", kController}},
    {"no DTR needed, K0, D0 works too",
     "DIK",
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &K0", kController}},
    {"no DTR needed, H0 R1",
     "DH",
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &H0 &R1", kController}},
    {"no DTR needed, H0 R1, D0 works too",
     "DIH",
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &H0 &R1", kController}},
    {"no DTR needed, flow locked",
     "D",
     {"Flow Control can not be disabled", "Modem Can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and modem flow control cheater cable", kController}},
    {"no DTR needed, flow locked, D0 works too",
     "DI",
     {"Flow Control can not be disabled", "Modem Can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and modem flow control cheater cable", kController}},
    // ---- DTR needed in the default mode ----
    {"DTR needed, RTS low, D0 works",
     "IR",
     {"Modem can be used with a 37779 cable and 4700 or 5700", "Init String should be AT &D0",
      "4700 users should configure survey controller not to use flow control."}},
    {"DTR needed, RTS low, no D0",
     "R",
     {"Modem can be used with a 37779 cable and 4700 or 5700", kLooped,
      "4700 users should configure survey controller not to use flow control."}},
    {"DTR needed, backslash Q0, D0 works",
     "IQ",
     {"Modem can be used with a 37779 cable and 5700",
      "5700 users need a 37779 and an init string of AT &D0",
      "4700 users need a 37779 and an init string of AT &D0 \\Q0", kController}},
    {"DTR needed, backslash Q0, no D0",
     "Q",
     {"Modem can be used with a 37779 cable and 5700",
      "5700 users need a 37779 and an exmpty init string ",
      "4700 users need a 37779 and an init string of AT \\Q0", kLooped, kController}},
    {"DTR needed, K0, D0 works",
     "IK",
     {"Modem can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an init string of AT &D0",
      "4700 users need a 37779 and an init string of AT &D0 &K0", kController}},
    {"DTR needed, K0, no D0",
     "K",
     {"Modem can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an empty init string",
      "4700 users need a 37779 and an init string of AT &K0", kLooped, kController}},
    {"DTR needed, H0 R1, D0 works",
     "IH",
     {"Modem can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an init string of AT &D0",
      "4700 users need a 37779 and an init string of AT &D0 &H0 &R1", kController}},
    {"DTR needed, H0 R1, no D0",
     "H",
     {"Modem can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an empty init string ",
      "4700 users need a 37779 and an init string of AT &H0 &R1", kLooped, kController}},
    {"DTR needed, flow locked, D0 works",
     "I",
     {"Flow Control can not be disabled", "Modem Can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an init string of AT &D0",
      "4700 users need a 37779 and an init string of AT &D0",
      "4700 users need a modem flow control cheater cable. Depending on cable &D0 may not be "
      "needed",
      kController}},
    {"DTR needed, flow locked, no D0",
     "",
     {"Flow Control can not be disabled", "Modem Can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an empty init string",
      "4700 users need a 37779 and an empty init string",
      "4700 users need a modem flow control cheater cable",
      "5700 users must create a cable for this modem to work, DTR DSR Looped",
      "4700 users must create a cable for this modem to work, DTR DSR Looped and flow control "
      "cheated",
      kController}},
    // ---- The order of the flow-control results: RTS low, \Q0, &K0, &H0 &R1 ----
    {"RTS low wins over every command",
     "DRQKH",
     {"Modem can be used with a 37779 cable and 4700 or 5700", "No init string needed",
      "Configure survey controller not to use flow control."}},
    {"\\Q0 wins over &K0 and &H0 &R1",
     "IQKH",
     {"Modem can be used with a 37779 cable and 5700",
      "5700 users need a 37779 and an init string of AT &D0",
      "4700 users need a 37779 and an init string of AT &D0 \\Q0", kController}},
    {"&K0 before &H0 &R1 (A)",
     "DKH",
     {"Modem can be used with a 37779 cable and a 5700",
      "4700 users need a 37779 and an init string of AT &K0", kController}},
    {"&K0 before &H0 &R1 (B)",
     "KH",
     {"Modem can be used with a 37779 cable and a 5700",
      "5700 users need a 37779 and an empty init string",
      "4700 users need a 37779 and an init string of AT &K0", kLooped, kController}},
};

Lines Framed(const Lines& caseLines, const Lines& notes = {}) {
  Lines all{""};
  all.insert(all.end(), caseLines.begin(), caseLines.end());
  all.insert(all.end(), notes.begin(), notes.end());
  all.emplace_back("");
  all.emplace_back("Dial Test Version 2.01");
  return all;
}

TEST(RoverVerdict, EveryCaseAndBranch) {
  for (const VerdictCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RoverVerdict(Outcomes(c.outcomes), false, true), Framed(c.caseLines));
  }
}

TEST(RoverVerdict, FlowControlOrderPutsK0BeforeH0R1) {
  const struct {
    const char* outcomes;
    FlowControlResult expected;
  } kOrder[] = {
      {"", FlowControlResult::None},  {"RQKH", FlowControlResult::RtsLow},
      {"QKH", FlowControlResult::Q0}, {"KH", FlowControlResult::K0},
      {"H", FlowControlResult::H0R1}, {"DI", FlowControlResult::None},
  };
  for (const auto& o : kOrder) {
    SCOPED_TRACE(o.outcomes);
    EXPECT_EQ(ChooseFlowControl(Outcomes(o.outcomes)), o.expected);
  }
}

TEST(RoverVerdict, NotesFollowTheCaseNumericFirst) {
  const Lines noDtrRtsLow = {"Modem can be used with a 37779 cable and 4700 or 5700",
                             "No init string needed",
                             "Configure survey controller not to use flow control."};
  const std::string numeric =
      "Returns numeric results instead of verbal, need to use an init string of AT V1 (Or at V1 "
      "to the recommended init string)";
  const std::string dsr = "DSR behaviour non standard. Standard Cheater cables will not work";
  const struct {
    bool numericResults, dsrNormal;
    Lines notes;
  } kNotes[] = {
      {false, true, {}},
      {true, true, {numeric}},
      {false, false, {dsr}},
      {true, false, {numeric, dsr}},
  };
  for (const auto& n : kNotes) {
    SCOPED_TRACE(::testing::Message()
                 << "numeric " << n.numericResults << " dsr normal " << n.dsrNormal);
    EXPECT_EQ(RoverVerdict(Outcomes("DR"), n.numericResults, n.dsrNormal),
              Framed(noDtrRtsLow, n.notes));
  }
}

}  // namespace
}  // namespace lineprobe
