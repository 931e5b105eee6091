#include "lineprobe/rover_procedure.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "modem/call_control.h"
#include "modem/log_level.h"

namespace lineprobe {

namespace level = modem::level;

namespace {

struct LevelLine {
  unsigned level;  // logged when MessageLevel >= level
  const char* text;
};

/// A command whose answer is only reported.
struct Probe {
  const char* command;
  unsigned timeoutMs;
  LevelLine ok;
  LevelLine refused;
};

// The last command probe; "AT &W" and "AT I3" before it report in several lines.
constexpr Probe kLockBaudRate = {
    "AT &B1",
    1500,
    {level::Verbose, "&B1, Lock Baud Rates, responded OK"},
    {level::Verbose, "&B1, Lock Baud Rates, not supported (most likely not needed)"}};

// The DTR and DSR commands the modem takes.
constexpr Probe kDtrProbes[] = {
    {"AT &D2",
     1500,
     {level::Normal, "&D2, DTR normal responded OK"},
     {level::Verbose, "&D2, DTR  normal not supported"}},
    {"AT &S5",
     1500,
     {level::Normal, "&S5, DTR follows CD responded OK"},
     {level::Verbose, "&S5, DTR follows CD not supported"}},
    {"AT &S0",
     1500,
     {level::Normal, "&S0, DTR normal, supported"},
     {level::Verbose, "&S0, DTR normal not supported"}},
};

constexpr Probe kQ2Probe = {"AT\\Q2",
                            1500,
                            {level::Normal, "\\Q2, Flow control, responded OK"},
                            {level::Verbose, "\\Q2, Flow control, not supported"}};
// After the \Q0 dial \Q2 puts flow control back for the next dials.
constexpr Probe kQ2Restore = {
    "AT\\Q2",
    1500,
    {level::Debug, "\\Q2, Flow control, responded OK"},
    {level::Verbose, "\\Q2, Flow control, not supported. Following test may not be valid"}};

/// A line worded by the message level: `below` under a level, `atLeast` at
/// it and above.
struct SplitLine {
  const char* below;
  const char* atLeast;
};
// Where the lines of a flow-control dial change their wording.
constexpr unsigned kSuccessSplit = level::Normal;
constexpr unsigned kFailSplit = level::Minimal;

/// One dial with RTS low after a command that should switch RTS flow off.
struct FlowDial {
  const char* command;
  std::initializer_list<const char*> refusedWithError;  // logged always
  std::initializer_list<const char*> refusedOtherwise;  // time-out, logged always
  bool refusalEnds;
  const char* refusalHeadline;               // of a refusal that ends the run, or null
  std::initializer_list<LevelLine> opening;  // before RTS goes low
  const char* afterLowering;  // after RTS low and its pause (Minimal and up), or null
  unsigned connectedLevel;    // of "Got Connected with RTS low"
  SplitLine success;          // with "Welcome", split at kSuccessSplit
  bool RoverOutcomes::*outcome;
  const char* noWelcome;      // connected without "Welcome" (always), or null
  SplitLine fail;             // the dial failed, split at kFailSplit
  bool cdLowEnds;             // a failed dial with CD low ends the run
  const char* cdLowHeadline;  // and how it came out, or null
  unsigned raisePauseMs;      // before listening for a late CONNECT
  unsigned lateConnectLevel;  // of "Did get connected after raising RTS"
  const Probe* afterDial;     // or null
  const char* raiseLine;      // at Debug
  bool resetAfter;
};

// How an early end after a refused reset comes out.
constexpr const char* kResetRefused = "Modem does not take verbal result codes (AT V1)";

constexpr const char* kNoConnectRtsLow = "Did not get connected message with RTS low";

const FlowDial kQ0Dial = {
    .command = "AT\\Q0",
    .refusedWithError = {"\\Q0, No flow control, not supported.",
                         "Indicated was supported before, exiting"},
    .refusedOtherwise = {"\\Q0, No flow control, not supported.",
                         "Indicated was supported before, exiting"},
    .refusalEnds = true,
    .refusalHeadline = "\\Q0 refused although the modem took it before",
    .opening = {{level::Debug, "\\Q0, No flow control, responded OK"},
                {level::Debug, "Lowering RTS"}},
    .afterLowering = "Testing \\Q0 with RTS low",
    .connectedLevel = level::Normal,
    .success = {.below = "Dial with no flow control (\\Q0) works",
                .atLeast = "Dial with no flow control (\\Q0) works"},
    .outcome = &RoverOutcomes::ConnectsWithQ0,
    .noWelcome = "Dial with no flow control (\\Q0) does not work",
    .fail = {.below = "Dial with no flow control (\\Q0) does not work",
             .atLeast = kNoConnectRtsLow},
    .cdLowEnds = true,
    .cdLowHeadline = "Dial with no flow control (\\Q0) does not work",
    .raisePauseMs = 1000,
    .lateConnectLevel = level::Verbose,
    .afterDial = &kQ2Restore,
    .raiseLine = "Raising RTS",
    .resetAfter = true,
};

const FlowDial kH0R1Dial = {
    .command = "AT &H0 &R1",
    .refusedWithError = {"&H0 &R1 not supported"},
    .refusedOtherwise = {"Time out sending &H0 &R1"},
    .refusalEnds = false,
    .refusalHeadline = nullptr,
    .opening = {{level::Minimal, ""},
                {level::Minimal, "Attempting to connect without flow control and &R1 &H0"},
                {level::Minimal, ""},
                {level::Debug, "Lowering RTS"}},
    .afterLowering = nullptr,
    .connectedLevel = level::Minimal,
    .success = {.below = "AT &H0 &R1 worked", .atLeast = "AT &H0 &R1 worked"},
    .outcome = &RoverOutcomes::ConnectsWithH0R1,
    .noWelcome = nullptr,
    .fail = {.below = kNoConnectRtsLow, .atLeast = kNoConnectRtsLow},
    .cdLowEnds = false,
    .cdLowHeadline = nullptr,
    .raisePauseMs = 100,
    .lateConnectLevel = level::Normal,
    .afterDial = nullptr,
    .raiseLine = "Raising RTS",
    .resetAfter = true,
};

const FlowDial kK0Dial = {
    .command = "AT &K0",
    .refusedWithError = {"&K0 not supported"},
    .refusedOtherwise = {"Time out sending &K0"},
    .refusalEnds = false,
    .refusalHeadline = nullptr,
    .opening = {{level::Minimal, ""},
                {level::Minimal, "Attempting to connect without flow control and &K0"},
                {level::Minimal, ""},
                {level::Debug, "Lowering RTS"}},
    .afterLowering = nullptr,
    .connectedLevel = level::Normal,
    .success = {.below = "Got Connected with RTS low and &K0",
                .atLeast = "Got welcome message, expected"},
    .outcome = &RoverOutcomes::ConnectsWithK0,
    .noWelcome = nullptr,
    .fail = {.below = kNoConnectRtsLow, .atLeast = kNoConnectRtsLow},
    .cdLowEnds = false,
    .cdLowHeadline = nullptr,
    .raisePauseMs = 1000,
    .lateConnectLevel = level::Verbose,
    .afterDial = nullptr,
    .raiseLine = "Rasing RTS",
    .resetAfter = false,
};

class RoverRun {
 public:
  RoverRun(modem::Session& session, RoverOutcomes& outcomes) : s_(session), outcomes_(outcomes) {}

  modem::Outcome Run() {
    // The log is the report also when Exit cuts the test short: the session
    // copies it then, with no verdict.
    s_.KeepReportWhenCutShort();
    if (!Start() || !ProbeCommands() || !DialProcedure() || !ProbeDtr()) return ended_;
    CheckDsr();
    if (!DialWithoutDtr() || !DialIgnoringDtr()) return ended_;
    DialWithRtsLow();
    ProbeFlowControl();
    if (q0Accepted_ && !DialAfter(kQ0Dial)) return ended_;
    if (!DialAfter(kH0R1Dial) || !DialAfter(kK0Dial)) return ended_;
    // After Exit the late dials failed only because their waits were cut
    // short: judging them would put wrong advice on the clipboard.
    if (Quitting()) return ended_;
    return Verdict();
  }

 private:
  // ---- Small steps ----
  void Line(const LevelLine& line) { s_.LogAtLeast(line.level, line.text); }
  void Line(unsigned split, const SplitLine& line) {
    s_.LogBelow(split, line.below);
    s_.LogAtLeast(split, line.atLeast);
  }
  bool RunProbe(const Probe& probe) {
    const bool ok = s_.SendCommand(probe.command, probe.timeoutMs).ok;
    Line(ok ? probe.ok : probe.refused);
    return ok;
  }
  void Dtr(bool high) { s_.SetDtr(high); }
  void Rts(bool high) { s_.SetRts(high); }
  bool Quitting() const { return s_.Terminated(); }
  /// The run ends early here with `headline`: returns false.
  bool End(const char* headline) {
    ended_ = modem::Outcome::Failed(headline);
    return false;
  }
  /// ResetModem's result; a refusal ends the run.
  bool Reset() { return modem::ResetModem(s_) || End(kResetRefused); }

  // ---- The number, a detection if none succeeded yet, the port ----
  bool Start() {
    s_.Step("Phone number");
    outcomes_ = RoverOutcomes{};
    s_.NumericResults = false;
    if (!s_.PhoneNumberConfirmed) {
      s_.AskPhoneNumber("Confirm Phone Number", "Phone Number to dial",
                        modem::Session::RefusedNumber::AskAgain);
      s_.PhoneNumberConfirmed = true;
    }
    s_.ClearLog();
    // From here on line changes are reported, also after the run: later
    // detections report theirs too.
    s_.SetLineReports(true);
    if (!modem::EnsureDetected(s_)) {
      ended_ = modem::NoModemOutcome(s_);
      return false;
    }
    s_.Step("Reset");
    // At the speed of the last detection, whether it succeeded or not.
    s_.OpenPort();
    s_.Pause(100);
    return Reset();
  }

  // ---- What the modem accepts ----
  bool ProbeCommands() {
    s_.Step("Commands the modem accepts");
    if (s_.SendCommand("AT &W", 5000)) {
      s_.LogAtLeast(level::Verbose, "Indicated supports writing of settings");
      s_.LogAtLeast(level::Verbose, "  Still might not work, use Saving setting test");
    } else {
      s_.LogAtLeast(level::Verbose, "Does not support writing of settings");
      s_.LogAtLeast(level::Verbose, "   Use the init string to configure the modem");
    }
    s_.LogAtLeast(level::Verbose, "");
    if (const modem::WaitResult id = s_.SendCommand("AT I3", 1500)) {
      s_.KeepIdentity(id.replyText);  // for the report's header, whatever the level
      s_.LogBelow(level::Verbose, "Modem Type " + id.replyText);
      s_.LogAtLeast(level::Verbose, "I3 , ID string responded with " + id.replyText);
    } else {
      s_.LogAtLeast(level::Verbose, "I3 , ID string not supported");
    }
    RunProbe(kLockBaudRate);
    return Reset();
  }

  // ---- One plain call proves cables, number and answering system ----
  bool DialProcedure() {
    s_.Step("Dial test");
    s_.LogAtLeast(level::Minimal, "Dial test, " + s_.PhoneNumber);
    const modem::WaitResult dial = modem::DialServer(s_);
    if (!dial) {
      s_.Log("Dial test failed, please check cables");
      return End("Dial test failed, please check cables");
    }
    if (!dial.Got(modem::kWelcome)) {
      // The call stays up: the user sees the modem online with the wrong partner.
      s_.Log(
          "Did not get Welcome message from answering system. Answering system must send text "
          "Welcome");
      return End("Did not get Welcome message from answering system");
    }
    s_.Log("Dial test passed");
    modem::HangUp(s_);
    s_.Pause(1000);
    s_.LogAtLeast(level::Verbose, "");
    return true;
  }

  // ---- Whether the modem takes "AT &D0" ----
  bool ProbeDtr() {
    s_.Step("DTR commands");
    for (const Probe& probe : kDtrProbes) RunProbe(probe);
    return Reset();
  }

  // ---- DSR high with DTR high, and staying high as DTR drops ----
  void CheckDsr() {
    s_.Step("DSR with DTR");
    dsrNormal_ = true;
    if (!s_.ReadDSR()) {
      s_.LogAtLeast(level::Minimal, "DSR low when not expected. Standard cables may not work");
      dsrNormal_ = false;
    }
    s_.LogAtLeast(level::Debug, "Lowering DTR");
    Dtr(false);
    s_.Pause(100);
    s_.Pause(1000);
    if (!s_.ReadDSR() && dsrNormal_) {
      s_.LogAtLeast(level::Minimal,
                    "DSR lowered when DTR lowed not expected. Standard cables will not work");
      dsrNormal_ = false;
    }
  }

  // ---- DTR low in the modem's default mode should stop the call ----
  bool DialWithoutDtr() {
    s_.Step("Dial with DTR low");
    s_.LogAtLeast(level::Minimal, "");
    s_.LogAtLeast(level::Minimal, "Dial in default mode without DTR test, " + s_.PhoneNumber);
    s_.LogAtLeast(level::Minimal, "Expected to fail");
    // The dial, and the hang-up of a call that never was, may time out.
    std::optional<modem::Session::Scope> expected(s_.ExpectFailure());
    if (const modem::WaitResult dial = modem::DialServer(s_)) {
      s_.LogAtLeast(level::Verbose, "Got Connected in default mode without DTR test, not expected");
      if (dial.Got(modem::kWelcome)) {
        s_.LogBelow(level::Normal, "Got connected without DTR, not expected");
        s_.LogAtLeast(level::Normal, "Got Welcome in default mode without DTR test, not expected");
        outcomes_.ConnectsWithoutDtr = true;
      }
    } else {
      s_.Log("Expected behaviour when calling without DTR, did not connect");
    }
    if (Quitting()) return false;  // DTR stays low; the session says stopped
    s_.LogAtLeast(level::Debug, "Rasing DTR");
    Dtr(true);
    s_.LogAtLeast(level::Minimal, "");
    s_.Pause(1000);
    modem::HangUp(s_);
    expected.reset();
    s_.Pause(1000);
    return Reset();
  }

  // ---- DTR low after "AT &D0" ----
  bool DialIgnoringDtr() {
    s_.Step("Dial with DTR low and DTR ignored");
    if (!s_.SendCommand("AT &D0", 1500)) {
      s_.LogAtLeast(level::Debug, "&DO, ingore DTR not supported");
      return Reset();
    }
    s_.LogAtLeast(level::Verbose, "&D0, DTR responded OK");
    s_.LogAtLeast(level::Debug, "Lowering DTR");
    Dtr(false);
    s_.Pause(100);
    if (!s_.SendCommand("AT V1", 1500)) {
      s_.LogAtLeast(level::Minimal, "Did not reply to commands with no DTR, &D0 does not work");
      s_.LogAtLeast(level::Minimal,
                    "   You must create a cable for this modem to work, DTR DSR Looped");
      s_.LogAtLeast(level::Minimal, "Rasing DTR");
      Dtr(true);
      s_.Pause(100);
      return Reset();
    }
    s_.LogAtLeast(level::Debug, "Replied to commands with no DTR, &D0 may work");
    s_.LogAtLeast(level::Debug, "");
    s_.LogAtLeast(level::Minimal, "Dial in ignore DTR mode without DTR test, " + s_.PhoneNumber);
    if (const modem::WaitResult dial = modem::DialServer(s_)) {
      s_.LogAtLeast(level::Verbose, "Got Connected in ingore DTR mode without DTR test, expected");
      if (dial.Got(modem::kWelcome)) {
        s_.LogBelow(level::Normal, "Dial with ignore DTR works");
        s_.LogAtLeast(level::Normal, "Got Welcome in ignore DTR mode without DTR test, expected");
        outcomes_.IgnoreDtrWorks = true;
      } else {
        s_.Log("Dial with ignore DTR does not work");
      }
    } else {
      s_.Log("Dial with ignore DTR does not work");
    }
    if (Quitting()) return false;  // DTR stays low; the session says stopped
    s_.LogAtLeast(level::Debug, "Rasing DTR");
    Dtr(true);
    s_.Pause(100);
    s_.LogAtLeast(level::Normal, "");
    if (s_.ReadCD()) {
      modem::HangUp(s_);
      s_.Pause(1000);
    }
    s_.LogAtLeast(level::Debug, s_.SendCommand("AT &D2", 1500)
                                    ? "Modem set back to require DTR"
                                    : "Failed to reset modem to require DTR");
    return Reset();
  }

  // ---- RTS low with the modem's flow control as it came out of reset ----
  void DialWithRtsLow() {
    s_.Step("Dial with RTS low");
    s_.LogAtLeast(level::Debug, "Lowering RTS");
    Rts(false);
    s_.Pause(100);
    s_.LogAtLeast(level::Minimal, "");
    s_.LogAtLeast(level::Minimal, "Testing dial with RTS low, expected to time out");
    if (const modem::WaitResult dial = modem::DialServer(s_)) {
      s_.LogAtLeast(level::Normal, "Got Connected with RTS low");
      if (dial.Got(modem::kWelcome)) {
        s_.LogAtLeast(level::Minimal, "Got welcome message, not expected");
        outcomes_.ConnectsWithRtsLow = true;
      } else {
        // The greeting may have been held back by flow control: listen once RTS is up.
        s_.LogAtLeast(level::Debug, "Rasing RTS");
        Rts(true);
        s_.Pause(100);
        if (s_.SendCommand("", 2000).Got(modem::kWelcome))
          s_.LogAtLeast(level::Verbose, "Got Welcome after rasing RTS");
      }
    } else {
      s_.Log("Did not get connected message with RTS low, expected");
      if (s_.ReadCD()) {
        s_.LogAtLeast(level::Minimal, "Modem is connected (CD High)");
        // The line promises 45 s; the wait is SendAndWaitConnect's own.
        s_.LogAtLeast(level::Minimal, "Will wait upto 45 seconds");
        s_.LogAtLeast(level::Debug, "Rasing RTS");
        Rts(true);
        s_.Pause(100);
        s_.LogAtLeast(level::Verbose, s_.WaitForLateConnect()
                                          ? "Did get connected after rasing RTS"
                                          : "Did not get connected after rasing RTS");
      } else {
        s_.LogAtLeast(level::Verbose, "Modem is not connected (CD LOW)");
      }
    }
    s_.Log("");
    s_.LogAtLeast(level::Debug, "Raising RTS");
    Rts(true);
    s_.Pause(500);
    s_.SendCommand("", 500);
    modem::HangUp(s_);
    s_.Pause(1000);
    s_.LogAtLeast(level::Normal, "");
  }

  // ---- Which flow-control commands the modem takes ----
  void ProbeFlowControl() {
    s_.Step("Flow-control commands");
    q0Accepted_ = false;
    if (s_.SendCommand("AT\\Q0", 1500)) {
      s_.LogAtLeast(level::Normal, "\\Q0, No flow control, responded OK");
      q0Accepted_ = true;
    } else {
      s_.LogAtLeast(level::Verbose, "\\Q0, No flow control, not supported");
    }
    RunProbe(kQ2Probe);
  }

  // ---- One dial with RTS low after a flow-control command; false ends the run ----
  bool DialAfter(const FlowDial& dial) {
    s_.Step(std::string("Dial with RTS low after ") + dial.command);
    if (const modem::WaitResult set = s_.SendCommand(dial.command, 1500); !set) {
      for (const char* line :
           set.Got(modem::kError) ? dial.refusedWithError : dial.refusedOtherwise)
        s_.Log(line);
      return !dial.refusalEnds || End(dial.refusalHeadline);
    }
    for (const LevelLine& line : dial.opening) Line(line);
    Rts(false);
    s_.Pause(100);
    if (dial.afterLowering != nullptr) s_.LogAtLeast(level::Minimal, dial.afterLowering);

    const modem::WaitResult call = modem::DialServer(s_);
    if (call) {
      s_.LogAtLeast(dial.connectedLevel, "Got Connected with RTS low");
      if (call.Got(modem::kWelcome)) {
        Line(kSuccessSplit, dial.success);
        outcomes_.*dial.outcome = true;
      } else if (dial.noWelcome != nullptr) {
        s_.Log(dial.noWelcome);
      }
    } else {
      Line(kFailSplit, dial.fail);
      if (s_.ReadCD()) {
        s_.LogAtLeast(level::Verbose, "Modem is connected (CD High)");
      } else {
        s_.LogAtLeast(level::Verbose, "Modem is not connected (CD LOW)");
        if (dial.cdLowEnds) return End(dial.cdLowHeadline);  // RTS stays low
      }
      // Only a dial that ran out of time may still be waiting for flow control.
      if (call.Got(modem::kTimedOut)) {
        s_.LogAtLeast(level::Debug, "Raising RTS");
        Rts(true);
        s_.Pause(dial.raisePauseMs);
        if (s_.WaitForLateConnect())
          s_.LogAtLeast(dial.lateConnectLevel, "Did get connected after raising RTS");
      }
    }
    if (dial.afterDial != nullptr) RunProbe(*dial.afterDial);
    s_.LogAtLeast(level::Debug, dial.raiseLine);
    Rts(true);
    s_.Pause(1000);
    modem::HangUp(s_);
    s_.Pause(1000);
    return !dial.resetAfter || Reset();
  }

  // ---- The verdict, the report and the port ----
  modem::Outcome Verdict() {
    s_.Step("Verdict");
    const std::vector<std::string> verdict = RoverVerdict(outcomes_, s_.NumericResults, dsrNormal_);
    for (const std::string& line : verdict) s_.Log(line);
    // Whatever the advice, the modem can serve once the test got here.
    const modem::Outcome passed = modem::Outcome::Passed(RoverVerdictHeadline(verdict));
    s_.FinishReport();
    s_.Pause(1000);
    s_.ClosePort();
    return passed;
  }

  modem::Session& s_;
  RoverOutcomes& outcomes_;
  bool dsrNormal_ = true;
  bool q0Accepted_ = false;
  modem::Outcome ended_;  // how an early end came out
};

}  // namespace

modem::Outcome RoverProcedure::Run() { return RoverRun(session_, outcomes_).Run(); }

}  // namespace lineprobe
