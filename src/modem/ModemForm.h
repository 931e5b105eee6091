// The main window's part that all three programs share: the port, the
// time-out timer, the log box, the command exchange, port selection and
// detection, call control and the line-change reports.
//
// Every wait runs on the main thread and keeps the window alive: it polls
// with Pause (process messages, sleep 10 ms, process messages), and the port's
// receive events and the timer are handled inside those message steps. A menu
// command chosen during a wait runs nested in it. Exit (Terminated) ends every
// wait at its next poll.
//
// The programs differ only through their ProgramOptions row (time-outs,
// texts, which lines are reported, which levels exist); every operation here
// exists once. Modem behaviour is reported as log lines and results; port
// failures leave as serial::EComPort, uncaught, also when the device fails
// during a wait.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "modem/Exchange.h"
#include "modem/LogLevel.h"
#include "modem/ProgramOptions.h"
#include "modem/SessionObserver.h"
#include "serial/Comms.h"

namespace modem {

class TModemForm : public classlib::TForm, public ExchangeState {
 public:
  explicit TModemForm(Program program);
  ~TModemForm() override;

  const ProgramOptions& Options() const { return options_; }

  std::unique_ptr<serial::TComPort> ComPort;
  classlib::TTimer Timer;
  classlib::TMemo Output_Memo;

  // ---- Window state shared by the operations below ----
  /// Verbosity of the log, 0 Summary .. 4 Debug (only the tester has levels;
  /// elsewhere every line is logged).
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
  /// Outcome of the last detection at each speed.
  bool DetectedAt9600 = false;
  bool DetectedAt19200 = false;
  bool DetectedAt38400 = false;
  /// Some detection succeeded.
  bool ModemDetected() const { return DetectedAt9600 || DetectedAt19200 || DetectedAt38400; }
  /// The window's "Nextel Phone" item; its check mark picks the reset command.
  /// Null counts as unchecked.
  classlib::TMenuItem* NextelPhoneOption = nullptr;

  // ---- Observers (main thread) ----
  /// `observer` hears of everything the operations do from now on; it must
  /// outlive the window or be removed first.
  void AddObserver(SessionObserver* observer);
  void RemoveObserver(SessionObserver* observer);

  // ---- One test at a time (main thread) ----
  /// Runs `body` as the test `name`: observers hear it start and finish,
  /// and the commands registered with DisableWhileTesting are disabled
  /// until it ends, so no second test or detection runs nested in its waits.
  /// Returns false without running `body` while a test runs.
  bool RunTest(const std::string& name, const std::function<void()>& body);
  bool TestActive() const { return testActive_; }
  /// `item` (a test, a detection, a port choice) is disabled while a test runs.
  void DisableWhileTesting(classlib::TMenuItem* item);
  /// A named step of the running procedure begins.
  void Step(const std::string& name);
  /// Adds to `parent` a command that starts the test `testName`: a click runs
  /// `handler` through RunTest, and the command is disabled while a test runs.
  classlib::TMenuItem* AddTestCommand(classlib::TMenuItem& parent, const std::string& name,
                                      const std::string& caption, const std::string& testName,
                                      classlib::TNotifyEvent handler);

  // ---- Exchange (main thread) ----
  /// The port's receive event: reads InQue bytes and recognises results.
  void ComPortRxChar(classlib::TObject* Sender, int InQue);
  /// The time-out expired (once per arming).
  void TimerTimer(classlib::TObject* Sender);
  /// Handle pending messages, sleep, handle pending messages again.
  void Pause(unsigned milliseconds);
  /// Sleeps without handling any message (the window does nothing meanwhile).
  void SleepWithoutMessages(unsigned milliseconds);

  // ---- The port and the lines the program sets (main thread) ----
  /// Opens the port (DTR and RTS as their settings say).
  void OpenPort();
  /// Closes the port (the lines drop).
  void ClosePort();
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
  /// The same with the box's own caption and prompt.
  void AskPhoneNumber(const std::string& caption, const std::string& prompt);

  // ---- Log and message levels ----
  /// Appends `line` whatever the level ("logged always").
  void Log(const std::string& line);
  /// Empties the log.
  void ClearLog();
  /// Appends `line` when the level is at least `level` ("logged at level >= n");
  /// programs without levels always append.
  void LogAtLeast(unsigned level, const std::string& line);
  /// Appends `line` when the level is below `level` ("logged at level < n");
  /// programs without levels log the ">= n" alternative instead, so never.
  void LogBelow(unsigned level, const std::string& line);
  /// Whether "at level >= n" lines are appended now.
  bool LevelAtLeast(unsigned level) const;

  /// Adds the "Message Level" submenu (Summary .. Debug, Normal checked) to
  /// `parent` and returns it. Tester only.
  classlib::TMenuItem* AddMessageLevelMenu(classlib::TMenuItem& parent);
  classlib::TMenuItem* MessageLevel1 = nullptr;
  void SummaryClick(classlib::TObject* Sender);
  void MinimalClick(classlib::TObject* Sender);
  void NormalClick(classlib::TObject* Sender);
  void VerboseClick(classlib::TObject* Sender);
  void DebugClick(classlib::TObject* Sender);
  /// Sets the level and moves the check mark among the level items.
  void SetMessageLevel(std::uint8_t level);

  // ---- Line-change reports (wired to the port per program) ----
  void ComPortCTS(classlib::TObject* Sender);
  void ComPortDSR(classlib::TObject* Sender);
  void ComPortRLSD(classlib::TObject* Sender);
  void ComPortRing(classlib::TObject* Sender);

  // ---- Port and Detect menus ----
  /// Adds "&Port" (Port1: COM1 .. COM10 as COM11 .. COM101, COM1 checked) to
  /// the menu bar and returns it.
  classlib::TMenuItem* AddPortMenu(classlib::TMenuItem& menuBar);
  /// Adds "&Detect" (Detec1: 9600, 19200, 38400 as N96001, N192001, N384001).
  classlib::TMenuItem* AddDetectMenu(classlib::TMenuItem& menuBar);
  classlib::TMenuItem* Port1 = nullptr;
  classlib::TMenuItem* Detec1 = nullptr;
  /// The Port menu's items, COM1 first (null until AddPortMenu).
  std::array<classlib::TMenuItem*, 10> PortItems{};

  /// Chooses COMn (1..10): moves the check mark and sets the port.
  void ChoosePort(int n);
  void COM11Click(classlib::TObject* Sender);
  void COM21Click(classlib::TObject* Sender);
  void COM31Click(classlib::TObject* Sender);
  void COM41Click(classlib::TObject* Sender);
  void COM51Click(classlib::TObject* Sender);
  void COM61Click(classlib::TObject* Sender);
  void COM71Click(classlib::TObject* Sender);
  void COM81Click(classlib::TObject* Sender);
  void COM91Click(classlib::TObject* Sender);
  void COM101Click(classlib::TObject* Sender);

  /// A detection at `rate` (br9600, br19200 or br38400): clear the log, open
  /// the port at that speed, DetectModem, record and report, close.
  void DetectAt(serial::TBaudRate rate);
  void N96001Click(classlib::TObject* Sender);
  void N192001Click(classlib::TObject* Sender);
  void N384001Click(classlib::TObject* Sender);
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
  /// Stored profile, echo off, verbal codes; false only when verbal codes
  /// were refused at the end.
  bool ResetModem();
  /// Dials PhoneNumber; true when "CONNECT" came (the call is then up).
  bool DialServer();
  /// Ends the call: "+++", "AT H0", and the DTR fall-back where the program has it.
  void HangUp();
  /// The reset command the Nextel Phone mark selects for this program.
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
  std::array<classlib::TMenuItem*, 5> levelItems_{};
  std::vector<SessionObserver*> observers_;
  std::vector<classlib::TMenuItem*> disabledWhileTesting_;
  bool testActive_ = false;
};

}  // namespace modem
