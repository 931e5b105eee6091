// One modem on one port, as the three programs drive it: the port, the
// time-out timer, the command exchange and its waits, detection, reset,
// dialling and hanging up, the log with its message levels, the line-change
// reports and the end-of-test report. It knows no window: whoever runs it
// (a window, the batch runner, a test) hands it a SessionHost that handles
// messages during its waits and keeps the log's lines.
//
// Every wait runs on the thread that owns the session (the main thread): it
// polls with Pause (handle messages, sleep 10 ms, handle messages), and the
// port's receive events and the timer are handled inside those message
// steps. Exit (the host's Terminated) ends every wait at its next poll.
//
// The programs differ only through their ProgramOptions row (time-outs,
// texts, which lines are reported, which levels exist); every operation here
// exists once. Modem behaviour is reported as log lines and results; port
// failures leave as serial::EComPort, uncaught, also when the device fails
// during a wait. Observers hear of every step, wait, pause, line change and
// log line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/application.h"
#include "classlib/object.h"
#include "classlib/strings.h"
#include "classlib/timer.h"
#include "modem/Exchange.h"
#include "modem/LogLevel.h"
#include "modem/Outcome.h"
#include "modem/ProgramOptions.h"
#include "modem/SessionObserver.h"
#include "serial/Comms.h"

namespace modem {

/// What a session needs of whoever runs it.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  /// Handles pending messages: the port's deliveries, the timer, and the
  /// window's events where there is a window.
  virtual void ProcessMessages() = 0;
  /// Exit was chosen (or a stop signal came): waits end at their next poll.
  virtual bool Terminated() const = 0;
  /// Where the log's lines are kept (a window's log box shows them).
  virtual classlib::TStrings& LogLines() = 0;
  /// The whole log to the clipboard as the test's report.
  virtual void CopyReport() = 0;
  /// Called at least every kIdleEveryMs during a sleep that handles no
  /// messages: a window repaints (its countdown moves), dispatching nothing.
  virtual void Idle() {}
  static constexpr unsigned kIdleEveryMs = 250;
};

/// A host without a window: the application's message loop and a plain
/// list of lines, copied to the clipboard as a whole.
class ApplicationHost : public SessionHost {
 public:
  void ProcessMessages() override { classlib::Application->ProcessMessages(); }
  bool Terminated() const override { return classlib::Application->Terminated(); }
  classlib::TStrings& LogLines() override { return lines_; }
  void CopyReport() override;

 private:
  classlib::TStrings lines_;
};

class Session : public ExchangeState {
 public:
  Session(Program program, SessionHost& host);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const ProgramOptions& Options() const { return options_; }
  SessionHost& Host() const { return host_; }

  std::unique_ptr<serial::TComPort> ComPort;
  classlib::TTimer Timer;

  // ---- State shared by the operations below ----
  /// Verbosity of the log (only the tester has levels; elsewhere every line
  /// is logged).
  std::uint8_t MessageLevel = level::Normal;
  /// Line-change reports are on while true (tester only).
  bool TestRunning = false;
  /// While set, waits run to their result or time-out even after Exit: for
  /// the few commands that put back what a cut-short test changed.
  bool WaitThroughExit = false;
  /// The modem answered with numeric result codes (set by ResetModem).
  bool NumericResults = false;
  /// Dialled verbatim after "ATDT ". Starts as the program's default number.
  std::string PhoneNumber;
  /// The user has entered or confirmed PhoneNumber in this run.
  bool PhoneNumberConfirmed = false;
  /// The phone is a Nextel phone: picks the reset command.
  bool NextelPhone = false;
  /// Outcome of the last detection at each speed.
  bool DetectedAt9600 = false;
  bool DetectedAt19200 = false;
  bool DetectedAt38400 = false;
  /// Some detection succeeded.
  bool ModemDetected() const { return DetectedAt9600 || DetectedAt19200 || DetectedAt38400; }

  // ---- Observers ----
  /// `observer` hears of everything the operations do from now on; it must
  /// outlive the session or be removed first.
  void AddObserver(SessionObserver* observer);
  void RemoveObserver(SessionObserver* observer);

  // ---- One test at a time ----
  /// Runs `body` as the test `name`: observers hear it start, how it came
  /// out (TestConcluded) and finish (done, stopped, port failure). Returns
  /// false without running `body` while a test runs, so no second test runs
  /// nested in the first's waits.
  ///
  /// The outcome is what the procedure concluded, unless Exit or a signal
  /// cut the test short before its report was copied (stopped, with the step
  /// it was in) or the port failed (port failure, with the port's message).
  bool RunTest(const std::string& name, const std::function<void()>& body);
  bool TestActive() const { return testActive_; }
  /// A named step of the running procedure begins.
  void Step(const std::string& name);
  /// The running (or last) test's step.
  const std::string& CurrentStep() const { return step_; }
  /// The running test's outcome, as its procedure found it.
  void Conclude(Outcome outcome) { concluded_ = std::move(outcome); }
  /// The running test's log is its report: should Exit, a signal or a port
  /// failure cut the test short, the log is still copied as its report
  /// (with no line added), since a person may have waited minutes for it.
  void KeepReportWhenCutShort() { keepReport_ = true; }
  /// Whoever answered the power-cycle request could not cycle the power
  /// (the command failed, with why): the test must not pass as if it had.
  void NotePowerCycleFailure(std::string why) { powerCycleFailure_ = std::move(why); }
  /// Empty unless a power cycle failed during the running (or last) test.
  const std::string& PowerCycleFailure() const { return powerCycleFailure_; }
  /// How the last test that ended came out (kind None before any).
  const Outcome& LastOutcome() const { return lastOutcome_; }

  // ---- What the report header names ----
  /// The port as it was mapped when it last opened: COMn and its device.
  struct OpenedPort {
    int number = 0;  // 0: not opened yet
    std::string device;
    std::string source;  // why it maps there: "environment", "settings", "default"
  };
  const OpenedPort& LastOpenedPort() const { return openedPort_; }
  /// Keeps the modem's reply to "AT I3" as its identity (IdentityFromReply),
  /// whatever the log level showed of it. Forgotten when the port opens again.
  void KeepIdentity(const std::string& reply);
  const std::string& ModemIdentity() const { return identity_; }

  // ---- Exchange ----
  /// The port's receive event: reads InQue bytes and recognises results.
  void ComPortRxChar(classlib::TObject* Sender, int InQue);
  /// The time-out expired (once per arming).
  void TimerTimer(classlib::TObject* Sender);
  /// Handle pending messages, sleep, handle pending messages again.
  void Pause(unsigned milliseconds);
  /// Sleeps without handling any message (nothing of a window runs meanwhile).
  void SleepWithoutMessages(unsigned milliseconds);
  /// Exit was chosen.
  bool Terminated() const { return host_.Terminated(); }

  // ---- The port and the lines the program sets ----
  /// Chooses COMn (1..10) for the next open.
  void SetPort(int n);
  /// The n of the chosen COMn.
  int PortNumber() const { return portNumber_; }
  /// Opens the port (DTR and RTS as their settings say).
  void OpenPort();
  /// Closes the port (the lines drop).
  void ClosePort();
  /// The port reports a ring as it starts, and nothing as it ends: after a
  /// ring, tells the observers once RI has dropped again. For a watcher's
  /// timer; no log line, and a failed device is left to the running operation.
  void CheckRingEnded();
  /// Raises or lowers DTR (ControlDtr) or RTS (ControlRts).
  void SetDtr(bool high);
  void SetRts(bool high);

  /// Writes `command` (if not empty) and waits for "OK" or "ERROR".
  bool SendCommand(const std::string& command, unsigned timeoutMs);
  /// Writes a dial or answer command and waits for the connection.
  bool SendAndWaitConnect(const std::string& command);
  /// SendAndWaitConnect with an empty command, for a dial that has given up.
  /// A "CONNECT" that arrived since that dial's wait ended counts (flow
  /// control hands a held one over as soon as RTS rises), so the wait then
  /// ends at once.
  bool WaitForLateConnect();
  /// Writes `command` (if not empty) and waits for a ring (answering program).
  bool SendAndWaitRing(const std::string& command);
  /// Waits for the far end to hang up (answering program).
  bool WaitForNoCarrier();

  /// The "Phone Number" input box: the text entered becomes PhoneNumber
  /// (Cancel keeps it). A text that is no dial string is refused with a
  /// message box and the number stays as it was; an empty one is dialled.
  void AskPhoneNumber();
  /// What a refused entry leads to: the number kept as it was, or the box
  /// again with the refused text to correct (Cancel still keeps the number).
  enum class RefusedNumber { Keep, AskAgain };
  /// The same with the box's own caption and prompt.
  void AskPhoneNumber(const std::string& caption, const std::string& prompt,
                      RefusedNumber refused = RefusedNumber::Keep);

  // ---- Log and message levels ----
  /// Appends `line` whatever the level ("logged always").
  void Log(const std::string& line);
  /// Empties the log.
  void ClearLog();
  /// Appends `line` when the level is at least `level`; programs without
  /// levels always append.
  void LogAtLeast(unsigned level, const std::string& line);
  /// Appends `line` when the level is below `level`; programs without levels
  /// log the "at least" alternative instead, so never.
  void LogBelow(unsigned level, const std::string& line);
  /// Whether "at least `level`" lines are appended now.
  bool LevelAtLeast(unsigned level) const;

  // ---- Line-change reports (wired to the port per program) ----
  void ComPortCTS(classlib::TObject* Sender);
  void ComPortDSR(classlib::TObject* Sender);
  void ComPortRLSD(classlib::TObject* Sender);
  void ComPortRing(classlib::TObject* Sender);

  // ---- Detection ----
  /// A detection at `rate` (br9600, br19200 or br38400): clear the log, open
  /// the port at that speed, DetectModem, record and report, close.
  void DetectAt(serial::TBaudRate rate);
  /// Raises RTS and DTR and asks "AT V1" (1500 ms). Expects an open port.
  bool DetectModem();
  /// A test's start: a detection at 19200 unless one has succeeded already;
  /// when none has even then, logs "No Modem detected stopping test" and
  /// returns false (the test ends).
  bool EnsureDetected();
  /// A test's end: the whole log to the clipboard as its report, then
  /// "Test Finished, results copied to clipboard".
  void FinishReport();

  // ---- Call control (tester and dialler; expects an open port) ----
  /// Stored profile, echo off, verbal codes; false when verbal codes were
  /// refused at the end, or when Exit ended one of its waits (then nothing
  /// is logged of that wait: the modem refused nothing).
  bool ResetModem();
  /// Dials PhoneNumber; true when "CONNECT" came (the call is then up).
  bool DialServer();
  /// Ends the call: "+++", "AT H0", and the DTR fall-back where the program has it.
  void HangUp();
  /// The reset command NextelPhone selects for this program.
  std::string ResetCommand() const;

 private:
  bool RunWait(const WaitRule& rule, const std::string& command, unsigned timeoutMs,
               bool keepConnect = false);
  /// Pause's work, heard by no observer (the polls of a wait).
  void PumpAndSleep(unsigned milliseconds);
  /// A modem line changed (the port's line events, before the log's handlers).
  void WatchLine(serial::TEvent event);
  template <typename F>
  void Notify(F f) {
    for (SessionObserver* o : observers_) f(*o);
  }
  /// Tells the observers where the DTR and RTS settings put the lines.
  void NotifyProgramLines(bool open);
  void ReportLine(const LineReport& report, bool (serial::TComPort::*read)(), const char* raised,
                  const char* lowered);

  const ProgramOptions& options_;
  SessionHost& host_;
  std::vector<SessionObserver*> observers_;
  bool testActive_ = false;
  Outcome concluded_, lastOutcome_;
  bool keepReport_ = false;
  std::string powerCycleFailure_;
  bool reportCopied_ = false;  // the running test copied its report
  std::string step_;           // the running test's step
  OpenedPort openedPort_;
  std::string identity_;
  int portNumber_ = 1;
  bool ringShownHigh_ = false;  // the observers last heard RI high
};

}  // namespace modem
