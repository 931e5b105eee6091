// One modem on one port, as the programs drive it: the port, the time-out
// timer, the command exchange and its waits, the log with its message
// levels, the line-change reports, the test's lifecycle and the end-of-test
// report. Hayes call control (detection at a speed, reset, dialling,
// hanging up) is built on this surface in modem/call_control.h. It knows no
// window: whoever runs it (a window, the batch runner, a test) hands it a
// SessionHost that handles messages during its waits and copies the report.
// The log is the session's own (LogLines): its lines and the notes a person
// typed between them; a window's log box only shows it.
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
// during a wait. Observers hear of every step, wait, pause, line change,
// byte written and log line.
//
// The surface is closed: an operation that writes and waits returns how the
// wait ended (WaitResult); the port, the timer and the exchange state are
// the session's own, and what a procedure needs of the port is a call here.
// State that holds for a stretch of a procedure is a Scope, state that
// outlasts it a setter; what needs a person is a request to the host
// (Prompter).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/application.h"
#include "classlib/object.h"
#include "classlib/strings.h"
#include "classlib/timer.h"
#include "modem/exchange.h"
#include "modem/log_level.h"
#include "modem/modem_query.h"
#include "modem/outcome.h"
#include "modem/program_options.h"
#include "modem/prompter.h"
#include "modem/replies.h"
#include "modem/session_observer.h"
#include "serial/comms.h"

namespace modem {

/// How one wait for the modem ended, as the operation that wrote and waited
/// returns it. The flags, the reply text and the received text are as they
/// stand when the call returns (a result arriving in the pause after the
/// wait is among them); `ok` is the operation's result, decided as the wait
/// ended.
struct WaitResult {
  bool ok = false;                // the awaited result ended the wait
  WaitEnd how = WaitEnd::Result;  // a result, the time-out, or Exit
  unsigned flags = 0;             // ResponseFlag bits (sticky since the wait began)
  std::string replyText;          // the text before "OK\r\n"
  std::string received;           // text received since the wait began, less the results
  /// A connect wait: the first code that said why the dial did not connect
  /// (BUSY, NO ANSWER, NO DIALTONE), which ends no wait, and how long into
  /// the wait it came.
  CallProgress progress = CallProgress::None;
  unsigned progressAfterMs = 0;
  bool replyCut = false;          // the reply overflowed the port's input queue: bytes were lost

  bool Got(ResponseFlag flag) const { return (flags & flag) != 0; }
  explicit operator bool() const { return ok; }
};

/// What a session needs of whoever runs it; what needs a person (Prompter)
/// it asks by name.
class SessionHost : public Prompter {
 public:
  /// Handles pending messages: the port's deliveries, the timer, and the
  /// window's events where there is a window.
  virtual void ProcessMessages() = 0;
  /// Exit was chosen (or a stop signal came): waits end at their next poll.
  virtual bool Terminated() const = 0;
  /// Exit (or a stop signal) came again while the first one winds down:
  /// what runs to its end after Exit (the hang-up, the restore) ends too.
  virtual bool StopForced() const { return false; }
  /// The whole of `log` to the clipboard as the test's report.
  virtual void CopyReport(const classlib::TStrings& log) = 0;
  /// A test that keeps its report was cut short (`how`) before it copied
  /// it. A stop copies it: the window closes and its log would be lost.
  /// After a port failure the window stays with its log, and the clipboard
  /// keeps what it held.
  virtual void KeepReport(TestEnd how, const classlib::TStrings& log) {
    if (how == TestEnd::Stopped) CopyReport(log);
  }
  /// Called at least every kIdleEveryMs during a sleep that handles no
  /// messages: a window repaints (its countdown moves), dispatching nothing.
  virtual void Idle() {}
  static constexpr unsigned kIdleEveryMs = 250;
};

class Session {
 public:
  Session(Program program, SessionHost& host);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const ProgramOptions& Options() const { return options_; }
  SessionHost& Host() const { return host_; }

  /// Holds a piece of the session's state set for as long as it lives, and
  /// puts back what it found when it goes (also when an exception leaves
  /// the scope).
  class [[nodiscard]] Scope {
   public:
    Scope(Scope&& other) noexcept : flag_(other.flag_), before_(other.before_) {
      other.flag_ = nullptr;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& operator=(Scope&&) = delete;
    ~Scope() {
      if (flag_ != nullptr) *flag_ = before_;
    }

   private:
    friend class Session;
    explicit Scope(bool& flag) : flag_(&flag), before_(flag) { flag = true; }
    bool* flag_;
    bool before_;
  };

  // ---- State shared by the operations below ----
  /// Verbosity of the log (only the tester has levels; elsewhere every line
  /// is logged).
  std::uint8_t MessageLevel = level::Normal;
  /// Line-change reports on or off (tester only; the other programs report
  /// always). A state, not a scope: the Rover test turns them on and leaves
  /// them on, so later detections report too; only the Saving Settings
  /// test's steps turn them off again.
  void SetLineReports(bool on) { lineReports_ = on; }
  bool LineReportsActive() const { return lineReports_; }
  /// While the returned scope lives, waits run to their result or time-out
  /// even after Exit (unless the stop is forced): for the few commands that
  /// put back what a cut-short test changed, and the hang-up after a stop.
  /// Their lines are logged after a stop too: their waits were not cut.
  Scope FinishEvenAfterExit() { return Scope(waitThroughExit_); }
  /// While the returned scope lives, the waits are ones the test expects to
  /// fail; the observers are told so (WaitInfo::failureExpected). Nothing
  /// else changes.
  Scope ExpectFailure() { return Scope(failureExpected_); }
  /// A stop (Exit, a stop signal) has taken effect in the running test. From
  /// then on a wait that the stop ended is no evidence about the modem, so
  /// nothing the procedure concludes is logged: the log, and the report kept
  /// from it, end where the stop took effect. Lines written inside
  /// FinishEvenAfterExit are the exception.
  bool StopCutsLines() const;
  /// A stop that cut a command's wait leaves that command running in the
  /// modem: waits out the rest of that wait's time for its OK or ERROR, so
  /// the late reply answers none of the commands that follow. At once when
  /// no cut command is outstanding. For FinishEvenAfterExit scopes.
  void AwaitCutReply();
  /// The modem answered with numeric result codes (set by the reset).
  bool NumericResults = false;
  /// Dialled verbatim after "ATDT ". Starts as the program's default number.
  std::string PhoneNumber;
  /// The user has entered or confirmed PhoneNumber in this run.
  bool PhoneNumberConfirmed = false;
  /// The phone is a Nextel phone: picks the reset command.
  bool NextelPhone = false;
  /// The Data Link Test's correction stream: how long (minutes, fractions
  /// allowed) and its size profile (an index into SizeProfiles()).
  double DataMinutes = 1;
  std::size_t DataProfile = 0;
  /// Outcome of the last detection at each speed.
  bool DetectedAt9600 = false;
  bool DetectedAt19200 = false;
  bool DetectedAt38400 = false;
  /// What the last detection that found no modem saw ("no reply, CTS and
  /// DSR low: ..."); empty after one that found it or got ERROR.
  std::string DetectionFinding;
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
  /// The outcome is what `body` returns, unless Exit or a signal cut the
  /// test short before its report was copied (stopped, with the step it was
  /// in) or the port failed (port failure, with the port's message).
  bool RunTest(const std::string& name, const std::function<Outcome()>& body);
  bool TestActive() const { return testActive_; }
  /// A named step of the running procedure begins.
  void Step(const std::string& name);
  /// The running (or last) test's step.
  const std::string& CurrentStep() const { return step_; }
  /// The step a stop took effect in, once noted; else the current one.
  const std::string& StepAtStop() const { return stopNoted_ ? stopStep_ : step_; }
  /// The running test's log is its report: should Exit, a signal or a port
  /// failure cut the test short, the log is still copied as its report
  /// (with no line added), since a person may have waited minutes for it.
  void KeepReportWhenCutShort() { keepReport_ = true; }
  /// Asks the host to cycle the modem's power. When it could not (a command
  /// failed, with why), the log says so and PowerCycleFailure keeps why: the
  /// test must not pass as if the power had been cycled.
  PowerCycleAnswer ConfirmPowerCycle();
  /// Tells the person, beyond the log, what a test cut short left behind.
  void WarnAfterExit(const std::string& text) { host_.WarnAfterExit(text); }
  /// Empty unless a power cycle failed during the running (or last) test.
  const std::string& PowerCycleFailure() const { return powerCycleFailure_; }
  /// After a stop, says how the call ended: hung up, or that it may still be
  /// up (the outcome, the status and the host's warning say so too).
  static constexpr const char* kCallMayBeUp = "the call may still be up: switch the modem off";
  /// After a stop, while the carrier is up: hangs up with waits that run to
  /// their end (about 17 s at most; a second stop ends them). The test that
  /// ends then says when the call may still be up. The running test does
  /// this itself as it ends; a procedure that closes the port on a stop
  /// calls it first.
  void HangUpAfterStop();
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
  /// Keeps what Query Modem read of the modem; forgotten when the port
  /// opens again, as the identity is.
  void KeepQuery(std::vector<QueryAnswer> answers) { query_ = std::move(answers); }
  const std::vector<QueryAnswer>& ModemQuery() const { return query_; }

  // ---- Exchange ----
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
  /// The speed of the next open (and of the open port).
  void SetBaudRate(serial::TBaudRate rate);
  /// The port is open.
  bool PortOpen() const;
  /// The modem's lines as they stand now (the port must be open).
  bool ReadCTS();
  bool ReadDSR();
  bool ReadCD();
  /// The port's settings, to read (the window's design, tests).
  const serial::TComPort& PortSettings() const { return *port_; }

  /// Writes `text` as it is (no line end added); observers hear it. Every
  /// byte the programs write goes through here.
  void Write(const std::string& text);

  /// Writes `command` (if not empty) and waits for "OK" or "ERROR".
  WaitResult SendCommand(const std::string& command, unsigned timeoutMs);
  /// Writes a dial or answer command and waits for the connection.
  WaitResult SendAndWaitConnect(const std::string& command);
  /// SendAndWaitConnect with an empty command, for a dial that has given up.
  /// A "CONNECT" that arrived since that dial's wait ended counts (flow
  /// control hands a held one over as soon as RTS rises), so the wait then
  /// ends at once.
  [[nodiscard]] WaitResult WaitForLateConnect();
  /// Writes `command` (if not empty) and waits for a ring (answering program).
  [[nodiscard]] WaitResult SendAndWaitRing(const std::string& command);
  /// Waits for the far end to hang up (answering program).
  [[nodiscard]] WaitResult WaitForNoCarrier();
  /// The exchange as it stands now, between waits (flags keep what arrived
  /// since the last wait began): for tests and diagnostics, and for the text
  /// that comes on after a wait ended (the rest of a CONNECT line). A
  /// procedure learns how a wait ended from what the wait returns.
  unsigned ResponseFlags() const { return exchange_.Flags(); }
  std::string_view Received() const { return exchange_.ReceiveBuffer(); }
  /// `ended` with the exchange as it stands now: what came in after that
  /// wait ended (during a pause after it) among its flags and texts.
  WaitResult AsItStandsNow(const WaitResult& ended) const { return Snapshot(ended.ok, ended.how); }

  // ---- Data mode (a data test over the call) ----
  /// Every byte received also goes to `sink` until it is reset (an empty
  /// function); result recognition goes on meanwhile, so a "NO CARRIER"
  /// still sets its flag. For a test that sends data over the call and must
  /// see every byte of the echo, which the received text does not keep.
  void SetDataSink(std::function<void(std::string_view)> sink) { dataSink_ = std::move(sink); }
  /// One poll of a data exchange: handles messages, sleeps `ms`, handles
  /// messages, as a wait's poll does, and is heard by no observer (a data
  /// test polls thousands of times). False when Exit (or a stop signal)
  /// ends it as it would end a wait; a failed device leaves as EComPort.
  bool PollData(unsigned ms);
  /// Tells the observers of a data frame's fate and of a data test's
  /// findings (SessionObserver::DataFrameSeen, DataTestMeasured).
  void ReportDataFrame(const DataFrameEvent& event);
  void ReportDataFindings(const DataLinkFindings& findings);

  /// The "Phone Number" request to the host: the text entered becomes
  /// PhoneNumber (Cancel keeps it). A text that is no dial string is refused
  /// with a warning and the number stays as it was; an empty one is dialled.
  /// False when a refused entry ended the request: the number was not
  /// confirmed (Cancel confirms the number as it is).
  bool AskPhoneNumber();
  /// What a refused entry leads to: the number kept as it was, or the
  /// request again with the refused text to correct (Cancel still keeps the
  /// number).
  enum class RefusedNumber { Keep, AskAgain };
  /// The same with the request's own caption and prompt.
  bool AskPhoneNumber(const std::string& caption, const std::string& prompt,
                      RefusedNumber refused = RefusedNumber::Keep);

  // ---- Log and message levels ----
  /// The log: the lines the session added and the notes a person typed
  /// between them (Typed). The report, Save Report and the tests read it.
  const classlib::TStrings& LogLines() const { return log_; }
  /// The log as the box that shows it now stands, after the person edited
  /// it (typed notes, or changed lines).
  void LogEdited(const classlib::TStrings& shown);
  /// Appends `line` whatever the level ("logged always").
  void Log(const std::string& line);
  /// Appends `line` as the person's, not the program's (Typed in the log):
  /// what was typed at the terminal and what the modem answered to it.
  void LogPersons(const std::string& line);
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

  // ---- Detection ----
  /// Raises RTS and DTR and asks "AT V1" (1500 ms). Expects an open port.
  WaitResult DetectModem();
  /// A test's end: the whole log to the clipboard as its report, then
  /// "Test Finished, results copied to clipboard".
  void FinishReport();

 private:
  WaitResult RunWait(const WaitRule& rule, const std::string& command, unsigned timeoutMs,
                     bool keepConnect = false);
  /// The exchange as it stands, with how the wait ended.
  WaitResult Snapshot(bool ok, WaitEnd how) const;
  /// The port's receive event: reads InQue bytes and recognises results.
  void ComPortRxChar(classlib::TObject* Sender, int InQue);
  /// The time-out expired (once per arming).
  void TimerTimer(classlib::TObject* Sender);
  // Line-change reports (wired to the port per program).
  void ComPortCTS(classlib::TObject* Sender);
  void ComPortDSR(classlib::TObject* Sender);
  void ComPortRLSD(classlib::TObject* Sender);
  void ComPortRing(classlib::TObject* Sender);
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
  /// Logs, once, that a wait's reply overflowed the port's input queue.
  void SayReplyCut();
  /// Notes, the first time a running test sees it, that a stop came and in
  /// which step.
  void NoteStop();

  const ProgramOptions& options_;
  SessionHost& host_;
  classlib::TStrings log_;
  ExchangeState exchange_;
  std::unique_ptr<serial::TComPort> port_;
  classlib::TTimer timer_;
  bool lineReports_ = false;
  bool waitThroughExit_ = false;
  bool failureExpected_ = false;
  std::vector<SessionObserver*> observers_;
  bool testActive_ = false;
  Outcome lastOutcome_;
  bool keepReport_ = false;
  std::string powerCycleFailure_;
  bool reportCopied_ = false;  // the running test copied its report before any stop
  bool stopNoted_ = false;     // a stop took effect in the running test
  std::string stopStep_;       // the step it took effect in
  bool callLeftUp_ = false;    // a hang-up after a stop left the carrier up
  bool connectCut_ = false;    // the stop ended a wait for CONNECT: an attempt may be under way
  std::uint64_t cutReplyDueByMs_ = 0;  // a stop cut a command's wait that ran until then (0: none)
  bool replyCutUnsaid_ = false;  // a wait's reply overflowed the port: said after the next line
  std::string step_;           // the running test's step
  CallProgress progress_ = CallProgress::None;  // of the last connect wait
  unsigned progressAfterMs_ = 0;
  OpenedPort openedPort_;
  std::string identity_;
  std::vector<QueryAnswer> query_;
  int portNumber_ = 1;
  std::function<void(std::string_view)> dataSink_;
  bool ringShownHigh_ = false;  // the observers last heard RI high
};

}  // namespace modem
