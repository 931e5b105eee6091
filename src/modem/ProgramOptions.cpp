#include "modem/ProgramOptions.h"

namespace modem {
namespace {

constexpr unsigned kAnyFlag = kTimedOut | kOk | kRing | kError | kWelcome | kConnect | kNoCarrier;
constexpr unsigned kOkOrError = kTimedOut | kOk | kError;
constexpr unsigned kConnectEnds = kTimedOut | kNoCarrier | kError | kConnect;
constexpr WaitRule kAbsent{false, 0, WriteRule::Never, 0, kOk, 0};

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
};

}  // namespace

const ProgramOptions& ProgramOptions::For(Program program) {
  switch (program) {
    case Program::Answerprobe: return kAnswerprobe;
    case Program::Callprobe: return kCallprobe;
    case Program::Lineprobe: break;
  }
  return kLineprobe;
}

}  // namespace modem
