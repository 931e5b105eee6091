#include "modem/ProgramOptions.h"

namespace modem {
namespace {

constexpr unsigned kAnyFlag = kTimedOut | kOk | kRing | kError | kWelcome | kConnect | kNoCarrier;
constexpr unsigned kOkOrError = kTimedOut | kOk | kError;
constexpr unsigned kConnectEnds = kTimedOut | kNoCarrier | kError | kConnect;
constexpr WaitRule kAbsent{false, 0, WriteRule::Never, 0, kOk, 0};
constexpr LineReport kNotReported{false, false, 0};
constexpr LineReport kAlwaysReported{true, false, 0};
// The answering program has no call control; its row is never used.
constexpr CallRule kNoCalls{false, false, "", "", 0, "", "", "", 0, false};

const ProgramOptions kLineprobe{
    Program::Lineprobe,
    "lineprobe",
    false,
    true,
    serial::TComPortMessages::Lineprobe,
    {true, 0, WriteRule::IfNotEmpty, kOkOrError, kOk, 0},
    {true, 50000, WriteRule::Always, kConnectEnds, kConnect, 3000},
    kAbsent,
    kAbsent,
    true,
    "1-555-555-0100",
    {true, true, 4},
    {true, true, 3},
    {true, true, 3},
    kNotReported,
    {true, 1000},
    {false, true, "AT Z0", "AT Z", 0, "Dialed, no carrier. (Line busy?)",
     "Dial returned error, (Check phone number)", "Dial timed out", 500, true},
    {"Modem Tester", 264, 277, 603, 248, 595, 202, classlib::TScrollStyle::ssVertical},
};

const ProgramOptions kAnswerprobe{
    Program::Answerprobe,
    "answerprobe",
    true,
    true,
    serial::TComPortMessages::Standard,
    {true, 0, WriteRule::IfNotEmpty, kAnyFlag, kOk, 0},
    {true, 600000, WriteRule::IfNotEmpty, kAnyFlag & ~kRing, kConnect, 0},
    {true, 600000, WriteRule::IfNotEmpty, kAnyFlag, kRing, 0},
    {true, 60000, WriteRule::Never, kAnyFlag, kNoCarrier, 0},
    false,
    "",
    kAlwaysReported,
    kAlwaysReported,
    kAlwaysReported,
    kAlwaysReported,
    {false, 0},
    kNoCalls,
    {"Modem Answer", 427, 273, 603, 248, 595, 202, classlib::TScrollStyle::ssNone},
};

const ProgramOptions kCallprobe{
    Program::Callprobe,
    "callprobe",
    false,
    false,
    serial::TComPortMessages::Standard,
    {true, 0, WriteRule::IfNotEmpty, kOkOrError, kOk, 0},
    {true, 90000, WriteRule::Always, kConnectEnds, kConnect, 5000},
    kAbsent,
    kAbsent,
    false,
    "15555550100",
    kNotReported,
    kNotReported,
    kNotReported,
    kNotReported,
    {false, 0},
    {true, false, "ATZ", "ATZ0", 5000, "Dialed, no carrier, try again",
     "Dial returned error, try again", "Dial timed out, Check cables", 0, false},
    {"Modem Dial", 372, 234, 603, 248, 595, 202, classlib::TScrollStyle::ssNone},
};

}  // namespace

const ProgramOptions& ProgramOptions::For(Program program) {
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
