#include "modem/program_options.h"

namespace modem {
namespace {

constexpr unsigned kAnyFlag = kTimedOut | kOk | kRing | kError | kWelcome | kConnect | kNoCarrier;
constexpr unsigned kOkOrError = kTimedOut | kOk | kError;
constexpr unsigned kConnectEnds = kTimedOut | kNoCarrier | kError | kConnect;

constexpr WaitRule kAbsent{.available = false,
                           .timeoutMs = 0,
                           .write = WriteRule::Never,
                           .endsOn = 0,
                           .result = kOk,
                           .pauseAfterMs = 0};
constexpr LineReport kNotReported{.wired = false, .gated = false, .minLevel = level::Summary};
constexpr LineReport kAlwaysReported{.wired = true, .gated = false, .minLevel = level::Summary};
// The answering program has no call control; its row is never used.
constexpr CallRule kNoCalls{.initsPhone = false,
                            .reportsAllLines = false,
                            .resetNextel = "",
                            .resetPlain = "",
                            .initResetMs = 0,
                            .noCarrierText = "",
                            .errorText = "",
                            .timedOutText = "",
                            .quietWaitMs = 0,
                            .dtrFallback = false};
// The answering and dialling programs word port failures as the component
// does by default.
constexpr serial::TComPortTexts kStandardPortTexts{};

const ProgramOptions kLineprobe{
    .program = Program::Lineprobe,
    .name = "lineprobe",
    .recognisesRing = false,
    .keepsReplyText = true,
    .portMessages = {.openFailed = "Unable to open com port: {error}",
                     .setQueuesFailed = "Unable to set com state: {error}"},
    .sendCommand = {.available = true,
                    .timeoutMs = 0,
                    .write = WriteRule::IfNotEmpty,
                    .endsOn = kOkOrError,
                    .result = kOk,
                    .pauseAfterMs = 0},
    .sendAndWaitConnect = {.available = true,
                           .timeoutMs = 50000,
                           .write = WriteRule::Always,
                           .endsOn = kConnectEnds,
                           .result = kConnect,
                           .pauseAfterMs = 3000},
    .sendAndWaitRing = kAbsent,
    .waitForNoCarrier = kAbsent,
    .hasMessageLevels = true,
    .defaultPhoneNumber = "1-555-555-0100",
    .cts = {.wired = true, .gated = true, .minLevel = level::Debug},
    .dsr = {.wired = true, .gated = true, .minLevel = level::Verbose},
    .rlsd = {.wired = true, .gated = true, .minLevel = level::Verbose},
    .ring = kNotReported,
    .detect = {.viaFlowControl = true, .pauseMs = 1000},
    .call = {.initsPhone = false,
             .reportsAllLines = true,
             .resetNextel = "AT Z0",
             .resetPlain = "AT Z",
             .initResetMs = 0,
             .noCarrierText = "Dialed, no carrier. (Line busy?)",
             .errorText = "Dial returned error, (Check phone number)",
             .timedOutText = "Dial timed out",
             .quietWaitMs = 500,
             .dtrFallback = true},
};

const ProgramOptions kAnswerprobe{
    .program = Program::Answerprobe,
    .name = "answerprobe",
    .recognisesRing = true,
    .keepsReplyText = true,
    .portMessages = kStandardPortTexts,
    .sendCommand = {.available = true,
                    .timeoutMs = 0,
                    .write = WriteRule::IfNotEmpty,
                    .endsOn = kAnyFlag,
                    .result = kOk,
                    .pauseAfterMs = 0},
    .sendAndWaitConnect = {.available = true,
                           .timeoutMs = 600000,
                           .write = WriteRule::IfNotEmpty,
                           .endsOn = kAnyFlag & ~kRing,
                           .result = kConnect,
                           .pauseAfterMs = 0},
    .sendAndWaitRing = {.available = true,
                        .timeoutMs = 600000,
                        .write = WriteRule::IfNotEmpty,
                        .endsOn = kAnyFlag,
                        .result = kRing,
                        .pauseAfterMs = 0},
    .waitForNoCarrier = {.available = true,
                         .timeoutMs = 60000,
                         .write = WriteRule::Never,
                         .endsOn = kAnyFlag,
                         .result = kNoCarrier,
                         .pauseAfterMs = 0},
    .hasMessageLevels = false,
    .defaultPhoneNumber = "",
    .cts = kAlwaysReported,
    .dsr = kAlwaysReported,
    .rlsd = kAlwaysReported,
    .ring = kAlwaysReported,
    .detect = {.viaFlowControl = false, .pauseMs = 0},
    .call = kNoCalls,
};

const ProgramOptions kCallprobe{
    .program = Program::Callprobe,
    .name = "callprobe",
    .recognisesRing = false,
    .keepsReplyText = false,
    .portMessages = kStandardPortTexts,
    .sendCommand = {.available = true,
                    .timeoutMs = 0,
                    .write = WriteRule::IfNotEmpty,
                    .endsOn = kOkOrError,
                    .result = kOk,
                    .pauseAfterMs = 0},
    .sendAndWaitConnect = {.available = true,
                           .timeoutMs = 90000,
                           .write = WriteRule::Always,
                           .endsOn = kConnectEnds,
                           .result = kConnect,
                           .pauseAfterMs = 5000},
    .sendAndWaitRing = kAbsent,
    .waitForNoCarrier = kAbsent,
    .hasMessageLevels = false,
    .defaultPhoneNumber = "15555550100",
    .cts = kNotReported,
    .dsr = kNotReported,
    .rlsd = kNotReported,
    .ring = kNotReported,
    .detect = {.viaFlowControl = false, .pauseMs = 0},
    .call = {.initsPhone = true,
             .reportsAllLines = false,
             .resetNextel = "ATZ",
             .resetPlain = "ATZ0",
             .initResetMs = 5000,
             .noCarrierText = "Dialed, no carrier, try again",
             .errorText = "Dial returned error, try again",
             .timedOutText = "Dial timed out, Check cables",
             .quietWaitMs = 0,
             .dtrFallback = false},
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
