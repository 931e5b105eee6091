#include "lineprobe/RoverTest.h"

#include <initializer_list>
#include <string>

#include "lineprobe/LineprobeMain.h"
#include "modem/LogLevel.h"
#include "serial/Comms.h"

namespace lineprobe {

namespace level = modem::level;

namespace {

using classlib::Application;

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

/// One dial with RTS low after a command that should switch RTS flow off.
struct FlowDial {
  const char* command;
  std::initializer_list<const char*> refusedWithError;  // logged always
  std::initializer_list<const char*> refusedOtherwise;  // time-out, logged always
  bool refusalEnds;
  std::initializer_list<LevelLine> opening;  // before RTS goes low
  const char* afterLowering;                 // after RTS low and its pause (>= 1), or null
  unsigned connectedLevel;                   // of "Got Connected with RTS low"
  const char* successBelow2;                 // with "Welcome", levels 0 and 1
  const char* successFrom2;                  // with "Welcome", levels 2 and up
  bool RoverOutcomes::*outcome;
  const char* noWelcome;      // connected without "Welcome" (always), or null
  const char* failFrom1;      // the dial failed, levels 1 and up
  const char* failBelow1;     // the dial failed, level 0
  bool cdLowEnds;             // a failed dial with CD low ends the run
  unsigned raisePauseMs;      // before listening for a late CONNECT
  unsigned lateConnectLevel;  // of "Did get connected after raising RTS"
  const Probe* afterDial;     // or null
  const char* raiseLine;      // (>= 4)
  bool resetAfter;
};

constexpr const char* kNoConnectRtsLow = "Did not get connected message with RTS low";

const FlowDial kQ0Dial = {
    .command = "AT\\Q0",
    .refusedWithError = {"\\Q0, No flow control, not supported.",
                         "Indicated was supported before, exiting"},
    .refusedOtherwise = {"\\Q0, No flow control, not supported.",
                         "Indicated was supported before, exiting"},
    .refusalEnds = true,
    .opening = {{level::Debug, "\\Q0, No flow control, responded OK"},
                {level::Debug, "Lowering RTS"}},
    .afterLowering = "Testing \\Q0 with RTS low",
    .connectedLevel = level::Normal,
    .successBelow2 = "Dial with no flow control (\\Q0) works",
    .successFrom2 = "Dial with no flow control (\\Q0) works",
    .outcome = &RoverOutcomes::ConnectsWithQ0,
    .noWelcome = "Dial with no flow control (\\Q0) does not work",
    .failFrom1 = kNoConnectRtsLow,
    .failBelow1 = "Dial with no flow control (\\Q0) does not work",
    .cdLowEnds = true,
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
    .opening = {{level::Minimal, ""},
                {level::Minimal, "Attempting to connect without flow control and &R1 &H0"},
                {level::Minimal, ""},
                {level::Debug, "Lowering RTS"}},
    .afterLowering = nullptr,
    .connectedLevel = level::Minimal,
    .successBelow2 = "AT &H0 &R1 worked",
    .successFrom2 = "AT &H0 &R1 worked",
    .outcome = &RoverOutcomes::ConnectsWithH0R1,
    .noWelcome = nullptr,
    .failFrom1 = kNoConnectRtsLow,
    .failBelow1 = kNoConnectRtsLow,
    .cdLowEnds = false,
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
    .opening = {{level::Minimal, ""},
                {level::Minimal, "Attempting to connect without flow control and &K0"},
                {level::Minimal, ""},
                {level::Debug, "Lowering RTS"}},
    .afterLowering = nullptr,
    .connectedLevel = level::Normal,
    .successBelow2 = "Got Connected with RTS low and &K0",
    .successFrom2 = "Got welcome message, expected",
    .outcome = &RoverOutcomes::ConnectsWithK0,
    .noWelcome = nullptr,
    .failFrom1 = kNoConnectRtsLow,
    .failBelow1 = kNoConnectRtsLow,
    .cdLowEnds = false,
    .raisePauseMs = 1000,
    .lateConnectLevel = level::Verbose,
    .afterDial = nullptr,
    .raiseLine = "Rasing RTS",
    .resetAfter = false,
};

class RoverRun {
 public:
  RoverRun(TMain_Form& form, RoverOutcomes& outcomes) : form_(form), outcomes_(outcomes) {}

  void Run() {
    if (!Start() || !ProbeCommands() || !DialTest() || !ProbeDtr()) return;
    CheckDsr();
    if (!DialWithoutDtr() || !DialIgnoringDtr()) return;
    DialWithRtsLow();
    ProbeFlowControl();
    if (q0Accepted_ && !DialAfter(kQ0Dial)) return;
    if (!DialAfter(kH0R1Dial) || !DialAfter(kK0Dial)) return;
    // After Exit the late dials failed only because their waits were cut
    // short: judging them would put wrong advice on the clipboard.
    if (Quitting()) return;
    Verdict();
  }

 private:
  // ---- Small steps ----
  void Line(const LevelLine& line) { form_.LogAtLeast(line.level, line.text); }
  bool RunProbe(const Probe& probe) {
    const bool ok = form_.SendCommand(probe.command, probe.timeoutMs);
    Line(ok ? probe.ok : probe.refused);
    return ok;
  }
  void Dtr(bool high) { form_.SetDtr(high); }
  void Rts(bool high) { form_.SetRts(high); }
  static bool Quitting() { return Application->Terminated(); }

  // ---- The number, a detection if none succeeded yet, the port ----
  bool Start() {
    form_.Step("Phone number");
    outcomes_ = RoverOutcomes{};
    form_.NumericResults = false;
    if (!form_.PhoneNumberConfirmed) {
      form_.AskPhoneNumber("Confirm Phone Number", "Phone Number to dial");
      form_.PhoneNumberConfirmed = true;
    }
    form_.ClearLog();
    form_.TestRunning = true;
    if (!form_.EnsureDetected()) return false;
    form_.Step("Reset");
    // At the speed of the last detection, whether it succeeded or not.
    form_.OpenPort();
    form_.Pause(100);
    return form_.ResetModem();
  }

  // ---- What the modem accepts ----
  bool ProbeCommands() {
    form_.Step("Commands the modem accepts");
    if (form_.SendCommand("AT &W", 5000)) {
      form_.LogAtLeast(level::Verbose, "Indicated supports writing of settings");
      form_.LogAtLeast(level::Verbose, "  Still might not work, use Saving setting test");
    } else {
      form_.LogAtLeast(level::Verbose, "Does not support writing of settings");
      form_.LogAtLeast(level::Verbose, "   Use the init string to configure the modem");
    }
    form_.LogAtLeast(level::Verbose, "");
    if (form_.SendCommand("AT I3", 1500)) {
      form_.LogBelow(level::Verbose, "Modem Type " + form_.ReplyText);
      form_.LogAtLeast(level::Verbose, "I3 , ID string responded with " + form_.ReplyText);
    } else {
      form_.LogAtLeast(level::Verbose, "I3 , ID string not supported");
    }
    RunProbe(kLockBaudRate);
    return form_.ResetModem();
  }

  // ---- One plain call proves cables, number and answering system ----
  bool DialTest() {
    form_.Step("Dial test");
    form_.LogAtLeast(level::Minimal, "Dial test, " + form_.PhoneNumber);
    if (!form_.DialServer()) {
      form_.Log("Dial test failed, please check cables");
      return false;
    }
    if (!form_.GotWelcome) {
      // The call stays up: the user sees the modem online with the wrong partner.
      form_.Log(
          "Did not get Welcome message from answering system. Answering system must send text "
          "Welcome");
      return false;
    }
    form_.Log("Dial test passed");
    form_.HangUp();
    form_.Pause(1000);
    form_.LogAtLeast(level::Verbose, "");
    return true;
  }

  // ---- Whether the modem takes "AT &D0" ----
  bool ProbeDtr() {
    form_.Step("DTR commands");
    for (const Probe& probe : kDtrProbes) RunProbe(probe);
    return form_.ResetModem();
  }

  // ---- DSR high with DTR high, and staying high as DTR drops ----
  void CheckDsr() {
    form_.Step("DSR with DTR");
    dsrNormal_ = true;
    if (!form_.ComPort->ReadDSR()) {
      form_.LogAtLeast(level::Minimal, "DSR low when not expected. Standard cables may not work");
      dsrNormal_ = false;
    }
    form_.LogAtLeast(level::Debug, "Lowering DTR");
    Dtr(false);
    form_.Pause(100);
    form_.Pause(1000);
    if (!form_.ComPort->ReadDSR() && dsrNormal_) {
      form_.LogAtLeast(level::Minimal,
                       "DSR lowered when DTR lowed not expected. Standard cables will not work");
      dsrNormal_ = false;
    }
  }

  // ---- DTR low in the modem's default mode should stop the call ----
  bool DialWithoutDtr() {
    form_.Step("Dial with DTR low");
    form_.LogAtLeast(level::Minimal, "");
    form_.LogAtLeast(level::Minimal, "Dial in default mode without DTR test, " + form_.PhoneNumber);
    form_.LogAtLeast(level::Minimal, "Expected to fail");
    if (form_.DialServer()) {
      form_.LogAtLeast(level::Verbose,
                       "Got Connected in default mode without DTR test, not expected");
      if (form_.GotWelcome) {
        form_.LogBelow(level::Normal, "Got connected without DTR, not expected");
        form_.LogAtLeast(level::Normal,
                         "Got Welcome in default mode without DTR test, not expected");
        outcomes_.ConnectsWithoutDtr = true;
      }
    } else {
      form_.Log("Expected behaviour when calling without DTR, did not connect");
    }
    if (Quitting()) return false;  // DTR stays low
    form_.LogAtLeast(level::Debug, "Rasing DTR");
    Dtr(true);
    form_.LogAtLeast(level::Minimal, "");
    form_.Pause(1000);
    form_.HangUp();
    form_.Pause(1000);
    return form_.ResetModem();
  }

  // ---- DTR low after "AT &D0" ----
  bool DialIgnoringDtr() {
    form_.Step("Dial with DTR low and DTR ignored");
    if (!form_.SendCommand("AT &D0", 1500)) {
      form_.LogAtLeast(level::Debug, "&DO, ingore DTR not supported");
      return form_.ResetModem();
    }
    form_.LogAtLeast(level::Verbose, "&D0, DTR responded OK");
    form_.LogAtLeast(level::Debug, "Lowering DTR");
    Dtr(false);
    form_.Pause(100);
    if (!form_.SendCommand("AT V1", 1500)) {
      form_.LogAtLeast(level::Minimal, "Did not reply to commands with no DTR, &D0 does not work");
      form_.LogAtLeast(level::Minimal,
                       "   You must create a cable for this modem to work, DTR DSR Looped");
      form_.LogAtLeast(level::Minimal, "Rasing DTR");
      Dtr(true);
      form_.Pause(100);
      return form_.ResetModem();
    }
    form_.LogAtLeast(level::Debug, "Replied to commands with no DTR, &D0 may work");
    form_.LogAtLeast(level::Debug, "");
    form_.LogAtLeast(level::Minimal,
                     "Dial in ignore DTR mode without DTR test, " + form_.PhoneNumber);
    if (form_.DialServer()) {
      form_.LogAtLeast(level::Verbose,
                       "Got Connected in ingore DTR mode without DTR test, expected");
      if (form_.GotWelcome) {
        form_.LogBelow(level::Normal, "Dial with ignore DTR works");
        form_.LogAtLeast(level::Normal,
                         "Got Welcome in ignore DTR mode without DTR test, expected");
        outcomes_.IgnoreDtrWorks = true;
      } else {
        form_.Log("Dial with ignore DTR does not work");
      }
    } else {
      form_.Log("Dial with ignore DTR does not work");
    }
    if (Quitting()) return false;  // DTR stays low
    form_.LogAtLeast(level::Debug, "Rasing DTR");
    Dtr(true);
    form_.Pause(100);
    form_.LogAtLeast(level::Normal, "");
    if (form_.ComPort->ReadRLSD()) {
      form_.HangUp();
      form_.Pause(1000);
    }
    form_.LogAtLeast(level::Debug, form_.SendCommand("AT &D2", 1500)
                                       ? "Modem set back to require DTR"
                                       : "Failed to reset modem to require DTR");
    return form_.ResetModem();
  }

  // ---- RTS low with the modem's flow control as it came out of reset ----
  void DialWithRtsLow() {
    form_.Step("Dial with RTS low");
    form_.LogAtLeast(level::Debug, "Lowering RTS");
    Rts(false);
    form_.Pause(100);
    form_.LogAtLeast(level::Minimal, "");
    form_.LogAtLeast(level::Minimal, "Testing dial with RTS low, expected to time out");
    if (form_.DialServer()) {
      form_.LogAtLeast(level::Normal, "Got Connected with RTS low");
      if (form_.GotWelcome) {
        form_.LogAtLeast(level::Minimal, "Got welcome message, not expected");
        outcomes_.ConnectsWithRtsLow = true;
      } else {
        // The greeting may have been held back by flow control: listen once RTS is up.
        form_.LogAtLeast(level::Debug, "Rasing RTS");
        Rts(true);
        form_.Pause(100);
        form_.SendCommand("", 2000);
        if (form_.GotWelcome) form_.LogAtLeast(level::Verbose, "Got Welcome after rasing RTS");
      }
    } else {
      form_.Log("Did not get connected message with RTS low, expected");
      if (form_.ComPort->ReadRLSD()) {
        form_.LogAtLeast(level::Minimal, "Modem is connected (CD High)");
        // The line promises 45 s; the wait is SendAndWaitConnect's own.
        form_.LogAtLeast(level::Minimal, "Will wait upto 45 seconds");
        form_.LogAtLeast(level::Debug, "Rasing RTS");
        Rts(true);
        form_.Pause(100);
        form_.LogAtLeast(level::Verbose, form_.WaitForLateConnect()
                                             ? "Did get connected after rasing RTS"
                                             : "Did not get connected after rasing RTS");
      } else {
        form_.LogAtLeast(level::Verbose, "Modem is not connected (CD LOW)");
      }
    }
    form_.Log("");
    form_.LogAtLeast(level::Debug, "Raising RTS");
    Rts(true);
    form_.Pause(500);
    form_.SendCommand("", 500);
    form_.HangUp();
    form_.Pause(1000);
    form_.LogAtLeast(level::Normal, "");
  }

  // ---- Which flow-control commands the modem takes ----
  void ProbeFlowControl() {
    form_.Step("Flow-control commands");
    q0Accepted_ = false;
    if (form_.SendCommand("AT\\Q0", 1500)) {
      form_.LogAtLeast(level::Normal, "\\Q0, No flow control, responded OK");
      q0Accepted_ = true;
    } else {
      form_.LogAtLeast(level::Verbose, "\\Q0, No flow control, not supported");
    }
    RunProbe(kQ2Probe);
  }

  // ---- One dial with RTS low after a flow-control command; false ends the run ----
  bool DialAfter(const FlowDial& dial) {
    form_.Step(std::string("Dial with RTS low after ") + dial.command);
    if (!form_.SendCommand(dial.command, 1500)) {
      for (const char* line : form_.GotError ? dial.refusedWithError : dial.refusedOtherwise)
        form_.Log(line);
      return !dial.refusalEnds;
    }
    for (const LevelLine& line : dial.opening) Line(line);
    Rts(false);
    form_.Pause(100);
    if (dial.afterLowering != nullptr) form_.LogAtLeast(level::Minimal, dial.afterLowering);

    if (form_.DialServer()) {
      form_.LogAtLeast(dial.connectedLevel, "Got Connected with RTS low");
      if (form_.GotWelcome) {
        form_.LogBelow(level::Normal, dial.successBelow2);
        form_.LogAtLeast(level::Normal, dial.successFrom2);
        outcomes_.*dial.outcome = true;
      } else if (dial.noWelcome != nullptr) {
        form_.Log(dial.noWelcome);
      }
    } else {
      form_.LogAtLeast(level::Minimal, dial.failFrom1);
      form_.LogBelow(level::Minimal, dial.failBelow1);
      if (form_.ComPort->ReadRLSD()) {
        form_.LogAtLeast(level::Verbose, "Modem is connected (CD High)");
      } else {
        form_.LogAtLeast(level::Verbose, "Modem is not connected (CD LOW)");
        if (dial.cdLowEnds) return false;  // RTS stays low
      }
      // Only a dial that ran out of time may still be waiting for flow control.
      if (form_.TimedOut) {
        form_.LogAtLeast(level::Debug, "Raising RTS");
        Rts(true);
        form_.Pause(dial.raisePauseMs);
        if (form_.WaitForLateConnect())
          form_.LogAtLeast(dial.lateConnectLevel, "Did get connected after raising RTS");
      }
    }
    if (dial.afterDial != nullptr) RunProbe(*dial.afterDial);
    form_.LogAtLeast(level::Debug, dial.raiseLine);
    Rts(true);
    form_.Pause(1000);
    form_.HangUp();
    form_.Pause(1000);
    return !dial.resetAfter || form_.ResetModem();
  }

  // ---- The verdict, the report and the port ----
  void Verdict() {
    form_.Step("Verdict");
    for (const std::string& line : RoverVerdict(outcomes_, form_.NumericResults, dsrNormal_))
      form_.Log(line);
    form_.FinishReport();
    form_.Pause(1000);
    form_.ClosePort();
  }

  TMain_Form& form_;
  RoverOutcomes& outcomes_;
  bool dsrNormal_ = true;
  bool q0Accepted_ = false;
};

}  // namespace

void RunRoverTest(TMain_Form& form, RoverOutcomes& outcomes) { RoverRun(form, outcomes).Run(); }

}  // namespace lineprobe
