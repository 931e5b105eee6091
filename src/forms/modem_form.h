// The main window's part that all three programs share: the log box, the
// Port, Detect and Message Level menus, and the one modem session the window
// drives. The window is the session's host: a wait's message steps are the
// window's; the log box shows the session's log (and hands the person's
// notes back to it); the report is that log's whole text on the clipboard.
//
// About, Save Report, Save Timeline and the device choices open their boxes
// without a modal loop of their own: a running test goes on meanwhile.
//
// Menu commands that start a test run it through the session's RunTest;
// while one runs, the commands registered with DisableWhileTesting (tests,
// detections, port choices) are disabled, so nothing runs nested in its
// waits. Exit (Terminated) ends every wait at its next poll; Stop ends them
// the same way and leaves the window open.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "forms/box_prompter.h"
#include "modem/probe.h"
#include "modem/program_options.h"
#include "modem/saved_report.h"
#include "modem/session.h"
#include "modem/session_observer.h"
#include "modem/status_model.h"
#include "serial/comms.h"

namespace forms {

struct WindowDesign;

/// A port item's caption: "COM&1" … "COM1&0", its last digit the mnemonic
/// (the caption shown, and the batch action's name, stay "COM1" … "COM10").
std::string PortCaption(int n);

/// A menu command that runs a test: it returns the test's outcome.
using TTestEvent = std::function<modem::Outcome(classlib::TObject*)>;

class TModemForm : public classlib::TForm, private modem::SessionHost {
 public:
  explicit TModemForm(modem::Program program);
  ~TModemForm() override;

  const modem::ProgramOptions& Options() const { return Modem.Options(); }
  /// The program the window belongs to ("lineprobe"): what the report
  /// header, the result and the icon name.
  const std::string& ProgramName() const { return programName_; }

  classlib::TMemo Output_Memo;
  /// Below the log: the port and what it maps to, what the test is doing
  /// with the time its wait or pause has left, and the six control lines.
  classlib::TStatusBar StatusBar;
  /// The modem this window drives (after the log box: it goes first, and a
  /// delivery it serves while its port closes still finds the log).
  modem::Session Modem;

  // ---- One test at a time (main thread) ----
  /// Runs `body` as the test `name` through the session; false (and nothing
  /// runs) while a test runs.
  bool RunTest(const std::string& name, const std::function<modem::Outcome()>& body);
  /// `item` (a test, a detection, a port choice) is disabled while a test runs.
  void DisableWhileTesting(classlib::TMenuItem* item);
  /// Adds to `parent` a command that starts the test `testName`: a click runs
  /// `handler` through RunTest, and the command is disabled while a test runs.
  classlib::TMenuItem* AddTestCommand(classlib::TMenuItem& parent, const std::string& name,
                                      const std::string& caption, const std::string& testName,
                                      TTestEvent handler);

  // ---- What the test is doing ----
  /// The status the bar and the title show.
  const modem::StatusModel& Status() const { return status_; }
  /// "COM1 (/dev/ttyS0)": the chosen port and what it maps to.
  std::string PortText() const;
  /// Shows the status as it stands now in the bar and the title; runs on
  /// every event of the session, every 250 ms while a test runs and during
  /// the sleeps that handle no messages.
  void RefreshStatus();
  /// Shows `tally` (a count the running test keeps) with the test's name
  /// until the test ends.
  void ShowTally(const std::string& tally);
  /// Called after each refresh (a batch run's progress line).
  std::function<void()> OnStatusRefresh;

  // ---- Message levels ----
  /// Adds the "Message Level" submenu (Summary .. Debug, Normal checked) to
  /// `parent` and returns it. Tester only.
  classlib::TMenuItem* AddMessageLevelMenu(classlib::TMenuItem& parent);
  classlib::TMenuItem* MessageLevel1 = nullptr;
  /// Sets the session's level and moves the check mark among the level items.
  void SetMessageLevel(std::uint8_t level);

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

  /// "Choose Device…": picks a serial device present, or takes a typed
  /// rfc2217://host:port, for the chosen COM port and saves the choice.
  void ChooseDeviceClick(classlib::TObject* Sender);
  /// "Find Modem": the detection exchange on each device present; a device
  /// that answered can be taken for the chosen COM port at once.
  void FindModemClick(classlib::TObject* Sender);
  /// The devices Choose Device and Find Modem offer, and how Find Modem
  /// asks a device (tests put their own here).
  std::function<std::vector<platform::SerialDevice>()> ListDevices = [] {
    return platform::ListSerialDevices();
  };
  modem::DetectProbe Probe = modem::ProbeDevice;
  /// Who answers what the session asks of a person (a phone number, a power
  /// cycle, a warning): null for the window's boxes. A batch run installs its
  /// own, a test its script; it must outlive its use here.
  void SetPrompter(modem::Prompter* prompter) { prompter_ = prompter; }
  /// Adds "&Stop" (Esc) to `parent`, enabled while a test runs: it ends the
  /// running test as Exit does (the same wind-down, restore, hang-up, kept
  /// report and "stopped" outcome) and leaves the window open and idle. A
  /// second Stop forces, as a second Exit does.
  classlib::TMenuItem* AddStopItem(classlib::TMenuItem& parent);
  void StopClick(classlib::TObject* Sender);
  classlib::TMenuItem* Stop1 = nullptr;
  /// Adds "Save &Report..." to `parent`: the log with a short header (date,
  /// program and version, port and device, the modem's identity when a
  /// test read it) to a file the person names, LF line ends.
  classlib::TMenuItem* AddSaveReportItem(classlib::TMenuItem& parent);
  void SaveReportClick(classlib::TObject* Sender);
  /// The header Save Report writes at `when`: the port and device the last
  /// test opened, the modem's identity and how the last test came out.
  modem::ReportHeader Header(std::time_t when) const;
  /// What Save Report writes after its header (the session's log, or both
  /// sides of a link).
  std::vector<std::string> SavedReportLines() const { return SavedLines(); }
  /// How many reports went to the clipboard, or were kept after a port
  /// failure, so far: a test that ended with the same count copied none.
  unsigned ReportsKept() const { return reportsKept_; }
  /// Help › About: the program, its version, its purpose and licence.
  void About1Click(classlib::TObject* Sender);

  /// The Detect items: a detection at that speed (modem::DetectAt).
  void N96001Click(classlib::TObject* Sender);
  void N192001Click(classlib::TObject* Sender);
  void N384001Click(classlib::TObject* Sender);

 protected:
  /// A window of its own program (`programName`, as `design` says) over a
  /// session with `program`'s options.
  TModemForm(modem::Program program, std::string programName, const WindowDesign& design);
  /// The report from `log` to the clipboard.
  void CopyReport(const classlib::TStrings& log) override;
  /// The log box shows the session's log as it changes, and the person's
  /// edits go back to it. A window that shows more than its session's log
  /// (both sides of a link) shows its own instead.
  virtual void ShowLogLine(const std::string& line) { Output_Memo.Lines.Add(line); }
  virtual void ShowLogCleared() { Output_Memo.Lines.Clear(); }
  /// What Save Report writes after its header: the session's log.
  virtual std::vector<std::string> SavedLines() const { return Modem.LogLines().Lines(); }
  /// After a port failure the log box keeps the log, and the back end may
  /// write it where a report goes (a batch run's report file).
  void KeepReport(modem::TestEnd how, const classlib::TStrings& log) override;
  /// The status panel's text after the port: the session's status.
  virtual std::string StatusText() const;
  /// Where the window's own questions go: its boxes, or a batch run's answers.
  modem::Prompter& Prompts() { return Asked(); }

 private:
  // The window as the session's host.
  void ProcessMessages() override;
  bool Terminated() const override;
  bool StopForced() const override;
  void Idle() override;
  // What needs a person: the installed prompter answers (the boxes unless
  // another is installed).
  std::optional<std::string> AskPhoneNumber(const std::string& caption, const std::string& prompt,
                                            const std::string& current) override;
  std::optional<std::string> AskSimPin(const std::string& caption,
                                       const std::string& prompt) override {
    return Asked().AskSimPin(caption, prompt);
  }
  modem::PowerCycleAnswer ConfirmPowerCycle() override;
  void Warn(const std::string& text, const std::string& caption) override;
  void WarnAfterExit(const std::string& text) override;
  /// Saves `device` as the chosen COM port's device: empty, or why it was
  /// refused.
  std::string AssignDevice(const std::string& device);
  /// Says where a saved device leaves the port (the environment may win).
  void DeviceAssigned(const std::string& device, const std::string& caption);
  /// The choice box of Choose Device and Find Modem.
  /// The Save Report box offering `suggested`; a file that cannot be written
  /// is named with why, and the box opens again with its name.
  void OpenSaveReportBox(const std::string& suggested);
  void OfferDevices(const std::string& caption, const std::string& prompt,
                    const std::vector<std::string>& items, const std::string& value);

  /// Disables the registered commands while any test of the session runs,
  /// and keeps the status shown up to date.
  class Watcher : public modem::SessionObserver {
   public:
    explicit Watcher(TModemForm& form) : form_(form) {}
    void TestStarted(const std::string& name) override;
    void TestFinished(const std::string& name, modem::TestEnd how) override;
    void StepStarted(const std::string&) override { form_.RefreshStatus(); }
    void WaitStarted(const modem::WaitInfo&) override { form_.RefreshStatus(); }
    void WaitEnded(modem::WaitEnd, unsigned) override { form_.RefreshStatus(); }
    void PauseStarted(unsigned, bool) override { form_.RefreshStatus(); }
    void PauseEnded() override { form_.RefreshStatus(); }
    void LineChanged(modem::ControlLine, bool) override { form_.RefreshStatus(); }
    void LogLineAdded(const std::string& line) override { form_.ShowLogLine(line); }
    void LogCleared() override { form_.ShowLogCleared(); }

   private:
    TModemForm& form_;
    std::vector<classlib::TMenuItem*> disabled_;
  };

  std::string programName_;
  // Stop requests for the running test; cleared when it ends.
  int stopRequests_ = 0;
  unsigned reportsKept_ = 0;
  std::array<classlib::TMenuItem*, 5> levelItems_{};
  std::vector<classlib::TMenuItem*> disabledWhileTesting_;
  // The model hears each event before the watcher shows it.
  modem::StatusModel status_;
  Watcher watcher_{*this};
  classlib::TTimer statusTimer_;
  BoxPrompter boxes_;
  modem::Prompter* prompter_ = nullptr;
  modem::Prompter& Asked() { return prompter_ != nullptr ? *prompter_ : boxes_; }
};

}  // namespace forms
