#include "forms/modem_form.h"

#include <cctype>
#include <string_view>

#include "forms/about.h"
#include "forms/terminal_menu.h"
#include "forms/window_design.h"
#include "modem/call_control.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/holders.h"
#include "platform/ports.h"

namespace forms {

using classlib::Application;

TModemForm::TModemForm(modem::Program program)
    : TModemForm(program, modem::ProgramOptions::For(program).name, WindowDesign::For(program)) {}

TModemForm::TModemForm(modem::Program program, std::string programName, const WindowDesign& design)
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
  for (modem::ControlLine line :
       {modem::ControlLine::DTR, modem::ControlLine::RTS, modem::ControlLine::CTS,
        modem::ControlLine::DSR, modem::ControlLine::CD, modem::ControlLine::RI}) {
    StatusBar.Lights.push_back({modem::ControlLineName(line), -1});
  }
  InsertControl(&StatusBar);
  Modem.AddObserver(&status_);
  Modem.AddObserver(&watcher_);
  statusTimer_.SetEnabled(false);
  statusTimer_.SetInterval(modem::SessionHost::kIdleEveryMs);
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

void TModemForm::CopyReport(const classlib::TStrings& log) {
  ++reportsKept_;
  CopyLogToClipboard(log);
}

void TModemForm::KeepReport(modem::TestEnd how, const classlib::TStrings& log) {
  if (how != modem::TestEnd::PortFailure) {
    modem::SessionHost::KeepReport(how, log);
  } else if (log.Count() > 0) {
    ++reportsKept_;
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

modem::PowerCycleAnswer TModemForm::ConfirmPowerCycle() { return Asked().ConfirmPowerCycle(); }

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
classlib::TStatusBar::TTone StatusTone(modem::OutcomeKind kind) {
  switch (kind) {
    case modem::OutcomeKind::Passed:
      return classlib::TStatusBar::TTone::Good;
    case modem::OutcomeKind::Failed:
    case modem::OutcomeKind::PortFailure:
      return classlib::TStatusBar::TTone::Bad;
    case modem::OutcomeKind::Stopped:
      return classlib::TStatusBar::TTone::Attention;
    case modem::OutcomeKind::Informational:
      return classlib::TStatusBar::TTone::Info;
    case modem::OutcomeKind::None:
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

void TModemForm::Watcher::TestFinished(const std::string&, modem::TestEnd) {
  for (classlib::TMenuItem* item : disabled_) item->Enabled = true;
  disabled_.clear();
  if (form_.Stop1 != nullptr) form_.Stop1->Enabled = false;
  form_.stopRequests_ = 0;  // the window is idle again
  form_.statusTimer_.SetEnabled(false);
  form_.RefreshStatus();
}

bool TModemForm::RunTest(const std::string& name, const std::function<modem::Outcome()>& body) {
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
// Each level's first letter chooses it; the names stay the items' names.
constexpr const char* kLevelCaptions[] = {"&Summary", "&Minimal", "&Normal", "&Verbose", "&Debug"};
}  // namespace

classlib::TMenuItem* TModemForm::AddMessageLevelMenu(classlib::TMenuItem& parent) {
  MessageLevel1 = parent.Add("MessageLevel1", "&Message Level");
  for (std::uint8_t level = 0; level < levelItems_.size(); ++level) {
    levelItems_[level] =
        MessageLevel1->Add(kLevelNames[level], kLevelCaptions[level],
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

void TModemForm::About1Click(classlib::TObject*) {
  Application->GetBackend().OpenMessageBox(AboutText(Options().program), "About " + Caption,
                                           classlib::MB_OK | classlib::MB_ICONINFORMATION,
                                           [](int) {});
}

}  // namespace forms
