#include "forms/modem_form.h"

#include <cctype>
#include <string_view>

#include "forms/about.h"
#include "forms/window_design.h"
#include "modem/call_control.h"
#include "modem/phone_findings.h"
#include "modem/saved_report.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/holders.h"
#include "platform/ports.h"

namespace modem {

using classlib::Application;

TModemForm::TModemForm(Program program)
    : TModemForm(program, ProgramOptions::For(program).name, WindowDesign::For(program)) {}

TModemForm::TModemForm(Program program, std::string programName, const WindowDesign& design)
    : Modem(program, *this),
      programName_(std::move(programName)),
      status_(&platform::clock::NowMs) {
  // The window as designed, its log box filling the client area.
  Name = "Main_Form";
  Caption = design.caption;
  IconName = programName_;
  Left = design.left;
  Top = design.top;
  Width = design.width;
  Height = design.height;
  Output_Memo.Name = "Output_Memo";
  Output_Memo.Align = classlib::TAlign::alClient;
  Output_Memo.Width = design.memoWidth;
  Output_Memo.Height = design.memoHeight;
  Output_Memo.ScrollBars = design.memoScrollBars;
  InsertControl(&Output_Memo);
  // What the person types into the box becomes part of the session's log.
  Output_Memo.Lines.OnEdited = [this] { Modem.LogEdited(Output_Memo.Lines); };
  StatusBar.Name = "StatusBar";
  for (ControlLine line : {ControlLine::DTR, ControlLine::RTS, ControlLine::CTS, ControlLine::DSR,
                           ControlLine::CD, ControlLine::RI}) {
    StatusBar.Lights.push_back({ControlLineName(line), -1});
  }
  InsertControl(&StatusBar);
  Modem.AddObserver(&status_);
  Modem.AddObserver(&watcher_);
  statusTimer_.SetEnabled(false);
  statusTimer_.SetInterval(SessionHost::kIdleEveryMs);
  statusTimer_.OnTimer = [this](classlib::TObject*) {
    Modem.CheckRingEnded();
    RefreshStatus();
  };
  RefreshStatus();
}

TModemForm::~TModemForm() {
  Modem.RemoveObserver(&watcher_);
  Modem.RemoveObserver(&status_);
}

void TModemForm::ProcessMessages() { Application->ProcessMessages(); }

// A Stop reads to the session as Exit does; only the window stays.
bool TModemForm::Terminated() const { return Application->Terminated() || stopRequests_ > 0; }

bool TModemForm::StopForced() const {
  const int requests = stopRequests_ + (Application->Terminated() ? 1 : 0);
  return Application->StopForced() || requests >= 2;
}

void TModemForm::CopyReport(const classlib::TStrings& log) { CopyLogToClipboard(log); }

void TModemForm::KeepReport(TestEnd how, const classlib::TStrings& log) {
  if (how != TestEnd::PortFailure) {
    SessionHost::KeepReport(how, log);
  } else if (log.Count() > 0) {
    Application->GetBackend().KeepReport(log.Text());
  }
}

void TModemForm::Idle() {
  Modem.CheckRingEnded();
  RefreshStatus();
  Application->GetBackend().Repaint(this);
}

std::optional<std::string> TModemForm::AskPhoneNumber(const std::string& caption,
                                                      const std::string& prompt,
                                                      const std::string& current) {
  return Asked().AskPhoneNumber(caption, prompt, current);
}

PowerCycleAnswer TModemForm::ConfirmPowerCycle() { return Asked().ConfirmPowerCycle(); }

void TModemForm::Warn(const std::string& text, const std::string& caption) {
  Asked().Warn(text, caption);
}

void TModemForm::WarnAfterExit(const std::string& text) { Asked().WarnAfterExit(text); }

// ---- What the test is doing ----

std::string TModemForm::PortText() const {
  const std::string com = "COM" + std::to_string(Modem.PortNumber());
  // Escaped: the mapping comes from outside (environment, settings file).
  const std::string device = platform::Printable(platform::ResolveDevice("\\\\.\\" + com));
  if (device.rfind("in-process:", 0) == 0) return com + " (simulated modem)";
  // A terminal server's port reads as its host:port.
  constexpr std::string_view kScheme = "rfc2217://";
  if (device.size() > kScheme.size()) {
    std::string scheme = device.substr(0, kScheme.size());
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == kScheme) return com + " (" + device.substr(kScheme.size()) + ")";
  }
  return com + " (" + device + ")";
}

namespace {
// An outcome's colour in the status bar; the text carries a symbol as well.
classlib::TStatusBar::TTone StatusTone(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Passed:
      return classlib::TStatusBar::TTone::Good;
    case OutcomeKind::Failed:
    case OutcomeKind::PortFailure:
      return classlib::TStatusBar::TTone::Bad;
    case OutcomeKind::Stopped:
      return classlib::TStatusBar::TTone::Attention;
    case OutcomeKind::None:
      break;
  }
  return classlib::TStatusBar::TTone::Plain;
}
}  // namespace

void TModemForm::RefreshStatus() {
  if (Terminated()) status_.SetStopping();
  const std::string port = PortText();
  const std::string state = status_.State();
  StatusBar.Panels = {port, StatusText()};
  StatusBar.Tone = StatusTone(status_.LastOutcome().kind);
  const auto& lights = status_.Lights();
  for (std::size_t i = 0; i < lights.size() && i < StatusBar.Lights.size(); ++i)
    StatusBar.Lights[i].State = lights[i].has_value() ? (*lights[i] ? 1 : 0) : -1;
  StatusBar.Changed();
  TitleDetail = port + " – " + state;
  if (OnStatusRefresh) OnStatusRefresh();
}

std::string TModemForm::StatusText() const {
  const std::string text = status_.Text();
  return text.empty() ? status_.State() : text;
}

void TModemForm::ShowTally(const std::string& tally) {
  status_.SetTally(tally);
  RefreshStatus();
}

// ---- One test at a time ----

void TModemForm::Watcher::TestStarted(const std::string&) {
  disabled_.clear();
  for (classlib::TMenuItem* item : form_.disabledWhileTesting_) {
    if (!item->Enabled) continue;
    item->Enabled = false;
    disabled_.push_back(item);
  }
  if (form_.Stop1 != nullptr) form_.Stop1->Enabled = true;
  form_.statusTimer_.SetEnabled(true);
  form_.RefreshStatus();
}

void TModemForm::Watcher::TestFinished(const std::string&, TestEnd) {
  for (classlib::TMenuItem* item : disabled_) item->Enabled = true;
  disabled_.clear();
  if (form_.Stop1 != nullptr) form_.Stop1->Enabled = false;
  form_.stopRequests_ = 0;  // the window is idle again
  form_.statusTimer_.SetEnabled(false);
  form_.RefreshStatus();
}

bool TModemForm::RunTest(const std::string& name, const std::function<Outcome()>& body) {
  return Modem.RunTest(name, body);
}

void TModemForm::DisableWhileTesting(classlib::TMenuItem* item) {
  disabledWhileTesting_.push_back(item);
}

classlib::TMenuItem* TModemForm::AddTestCommand(classlib::TMenuItem& parent,
                                                const std::string& name, const std::string& caption,
                                                const std::string& testName, TTestEvent handler) {
  classlib::TMenuItem* item =
      parent.Add(name, caption, [this, testName, handler](classlib::TObject* sender) {
        RunTest(testName, [&] { return handler(sender); });
      });
  DisableWhileTesting(item);
  return item;
}

// ---- Message levels ----

namespace {
constexpr const char* kLevelNames[] = {"Summary", "Minimal", "Normal", "Verbose", "Debug"};
}  // namespace

classlib::TMenuItem* TModemForm::AddMessageLevelMenu(classlib::TMenuItem& parent) {
  MessageLevel1 = parent.Add("MessageLevel1", "Message Level");
  for (std::uint8_t level = 0; level < levelItems_.size(); ++level) {
    levelItems_[level] =
        MessageLevel1->Add(kLevelNames[level], kLevelNames[level],
                           [this, level](classlib::TObject*) { SetMessageLevel(level); });
  }
  levelItems_[Modem.MessageLevel]->Checked = true;
  return MessageLevel1;
}

void TModemForm::SetMessageLevel(std::uint8_t level) {
  if (level >= levelItems_.size()) throw classlib::ERangeError();
  Modem.MessageLevel = level;
  for (std::size_t i = 0; i < levelItems_.size(); ++i) {
    if (levelItems_[i] != nullptr) levelItems_[i]->Checked = i == level;
  }
}

// ---- Port and Detect menus ----

classlib::TMenuItem* TModemForm::AddPortMenu(classlib::TMenuItem& menuBar) {
  Port1 = menuBar.Add("Port1", "&Port");
  for (int n = 1; n <= 10; ++n) {
    PortItems[n - 1] = Port1->Add("COM" + std::to_string(n) + "1", "COM" + std::to_string(n),
                                  [this, n](classlib::TObject*) { ChoosePort(n); });
    DisableWhileTesting(PortItems[n - 1]);
  }
  PortItems[0]->Checked = true;
  Port1->Add("N4", "-");
  DisableWhileTesting(Port1->Add("ChooseDevice1", "Choose Device...",
                                 [this](classlib::TObject* sender) { ChooseDeviceClick(sender); }));
  DisableWhileTesting(Port1->Add("FindModem1", "Find Modem",
                                 [this](classlib::TObject* sender) { FindModemClick(sender); }));
  return Port1;
}

classlib::TMenuItem* TModemForm::AddDetectMenu(classlib::TMenuItem& menuBar) {
  Detec1 = menuBar.Add("Detec1", "&Detect");
  AddTestCommand(*Detec1, "N96001", "9600", "Detection at 9600", [this](classlib::TObject* sender) {
    N96001Click(sender);
    return DetectionOutcome(Modem);
  });
  AddTestCommand(*Detec1, "N192001", "19200", "Detection at 19200",
                 [this](classlib::TObject* sender) {
                   N192001Click(sender);
                   return DetectionOutcome(Modem);
                 });
  AddTestCommand(*Detec1, "N384001", "38400", "Detection at 38400",
                 [this](classlib::TObject* sender) {
                   N384001Click(sender);
                   return DetectionOutcome(Modem);
                 });
  return Detec1;
}

void TModemForm::ChoosePort(int n) {
  Modem.SetPort(n);
  status_.PortChanged();
  for (int i = 0; i < 10; ++i) {
    if (PortItems[i] != nullptr) PortItems[i]->Checked = i == n - 1;
  }
  RefreshStatus();
}

namespace {
// A device's line in a list: the path first, then what it is.
std::string DeviceItem(const std::string& path, const std::string& what) {
  return what.empty() ? path : path + "  " + what;
}
// The path of such a line (or a typed address).
std::string DeviceOfItem(const std::string& item) {
  const std::size_t gap = item.find("  ");
  std::string device = gap == std::string::npos ? item : item.substr(0, gap);
  while (!device.empty() && device.back() == ' ') device.pop_back();
  while (!device.empty() && device.front() == ' ') device.erase(0, 1);
  return device;
}
}  // namespace

// The boxes below open without a modal loop of their own, so a test that
// runs meanwhile goes on while they are open.

std::string TModemForm::AssignDevice(const std::string& device) {
  std::string refused = platform::DeviceTextError(device);
  if (refused.empty()) refused = platform::SavePortChoice(Modem.PortNumber(), device);
  if (refused.empty()) {
    status_.PortChanged();
    RefreshStatus();
  }
  return refused;
}

void TModemForm::DeviceAssigned(const std::string& device, const std::string& caption) {
  const int n = Modem.PortNumber();
  const std::string com = "COM" + std::to_string(n);
  if (platform::PortMapping(n).source == platform::PortMappingInfo::Source::Environment) {
    Application->GetBackend().OpenMessageBox(
        "Saved " + device + " for " + com + ", but MODEMPROBE_" + com +
            " is set in the environment and wins until it is unset.",
        caption, classlib::MB_OK | classlib::MB_ICONWARNING, [](int) {});
  }
}

void TModemForm::OfferDevices(const std::string& caption, const std::string& prompt,
                              const std::vector<std::string>& items, const std::string& value) {
  // A refused text keeps the box open with the text and the reason.
  Application->GetBackend().OpenChooseItem(
      caption, prompt, items, value,
      [this](const std::string& chosen) { return AssignDevice(DeviceOfItem(chosen)); },
      [this, caption](bool confirmed, const std::string& chosen) {
        if (confirmed) DeviceAssigned(DeviceOfItem(chosen), caption);
      });
}

void TModemForm::ChooseDeviceClick(classlib::TObject*) {
  const std::string com = "COM" + std::to_string(Modem.PortNumber());
  std::vector<std::string> items;
  for (const platform::SerialDevice& d : ListDevices()) {
    if (!d.console) items.push_back(DeviceItem(d.path, d.describes));
  }
  OfferDevices("Choose Device", "Device for " + com + " (or type rfc2217://host:port)", items,
               platform::PortMapping(Modem.PortNumber()).device);
}

void TModemForm::FindModemClick(classlib::TObject*) {
  const std::string com = "COM" + std::to_string(Modem.PortNumber());
  std::vector<platform::SerialDevice> devices = ListDevices();
  for (platform::SerialDevice& d : NetworkPortChoices()) devices.push_back(std::move(d));
  std::vector<ProbeTry> found;
  std::string tried, skipped;
  RunTest("Find Modem", [&] {
    Modem.Step("Trying each device");
    found = FindModems(
        devices, Probe,
        [&](const ProbeTry& t) {
          (t.outcome == ProbeTry::Outcome::Console ? skipped : tried) += DescribeTry(t) + "\n";
        },
        [this] { return Terminated(); });
    return Outcome{};  // what was found is offered, not judged
  });
  // Exit or Stop ended the search.
  if (Application->Terminated() || Modem.LastOutcome().kind == OutcomeKind::Stopped) return;
  if (found.empty()) {
    const std::string text =
        tried.empty()
            ? "No serial device could be tried: none was found" +
                  std::string(skipped.empty() ? ""
                                              : " but the system console, which is never tried") +
                  ". Connect the modem, or give its rfc2217://host:port in Choose Device." +
                  (skipped.empty() ? "" : "\n\n" + skipped)
            : "No modem answered. Check that it is switched on and connected, then try again.\n\n"
              "Tried:\n" +
                  tried + skipped;
    Application->GetBackend().OpenMessageBox(
        text, "Find Modem", classlib::MB_OK | classlib::MB_ICONINFORMATION, [](int) {});
    return;
  }
  std::vector<std::string> items;
  for (const ProbeTry& t : found)
    items.push_back(DeviceItem(t.device, "answers at " + std::to_string(t.speed)));
  OfferDevices("Find Modem", "A modem answers. Use it for " + com + ":", items, items.front());
}

classlib::TMenuItem* TModemForm::AddStopItem(classlib::TMenuItem& parent) {
  Stop1 = parent.Add("Stop1", "&Stop", [this](classlib::TObject* sender) { StopClick(sender); });
  Stop1->ShortCut = "Esc";
  Stop1->Enabled = Modem.TestActive();
  return Stop1;
}

void TModemForm::StopClick(classlib::TObject*) {
  if (!Modem.TestActive()) return;
  ++stopRequests_;
  RefreshStatus();
}

classlib::TMenuItem* TModemForm::AddSaveReportItem(classlib::TMenuItem& parent) {
  return parent.Add("SaveReport1", "Save &Report...",
                    [this](classlib::TObject* sender) { SaveReportClick(sender); });
}

void TModemForm::SaveReportClick(classlib::TObject*) {
  OpenSaveReportBox(ProgramName() + "-report.txt");
}

void TModemForm::OpenSaveReportBox(const std::string& suggested) {
  // During a test: the log as it stands when the name is given.
  Application->GetBackend().OpenSaveFileBox(
      "Save Report", "Text files (*.txt)", suggested, [this](bool chosen, const std::string& path) {
        if (!chosen) return;
        const ReportHeader header = Header(std::time(nullptr));
        if (const std::string failed = SaveReport(path, header, SavedLines()); !failed.empty()) {
          // Which file and why; then the box again with the name to correct.
          Application->GetBackend().OpenMessageBox(
              "Cannot save the report to " + platform::Printable(path) + ": " + failed,
              "Save Report", classlib::MB_OK | classlib::MB_ICONERROR,
              [this, path](int) { OpenSaveReportBox(path); });
        }
      });
}

ReportHeader TModemForm::Header(std::time_t when) const {
  Session::OpenedPort port = Modem.LastOpenedPort();
  if (port.number == 0) {
    // Nothing opened yet, so nothing was tested: the chosen port as it maps now.
    const platform::PortMappingInfo map = platform::PortMapping(Modem.PortNumber());
    port = {Modem.PortNumber(), map.device, platform::SourceName(map.source)};
  }
  return {.program = ProgramName(),
          .version = Version(),
          .port = port.number,
          .device = port.device,
          .source = port.source,
          .identity = Modem.ModemIdentity(),
          .outcome = OutcomeText(Modem.LastOutcome()),
          .when = when,
          .phone = Modem.LastOutcome().phone ? PhoneSummary(*Modem.LastOutcome().phone) : ""};
}

void TModemForm::About1Click(classlib::TObject*) {
  Application->GetBackend().OpenMessageBox(AboutText(Options().program), "About " + Caption,
                                           classlib::MB_OK | classlib::MB_ICONINFORMATION,
                                           [](int) {});
}

void TModemForm::N96001Click(classlib::TObject*) { modem::DetectAt(Modem, serial::br9600); }
void TModemForm::N192001Click(classlib::TObject*) { modem::DetectAt(Modem, serial::br19200); }
void TModemForm::N384001Click(classlib::TObject*) { modem::DetectAt(Modem, serial::br38400); }

}  // namespace modem
