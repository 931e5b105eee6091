#include "linkprobe/linkprobe_main.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "callprobe/dial_procedure.h"
#include "forms/data_link_menu.h"
#include "forms/menu_table.h"
#include "forms/phone_menu.h"
#include "forms/past_reports.h"
#include "forms/save_timeline_menu.h"
#include "forms/window_design.h"
#include "modem/call_control.h"
#include "modem/data_link_test.h"
#include "modem/phone_number.h"
#include "platform/device.h"
#include "platform/holders.h"

namespace linkprobe {

using classlib::Application;
using classlib::TMenuItem;
using classlib::TObject;

namespace {

// Wider and taller than the other windows: two logs share the box.
constexpr forms::WindowDesign kDesign{.caption = "Modem Link",
                                      .left = 240,
                                      .top = 200,
                                      .width = 760,
                                      .height = 420,
                                      .memoWidth = 752,
                                      .memoHeight = 374,
                                      .memoScrollBars = classlib::TScrollStyle::ssVertical};

// The base makes its modem ready within seconds; longer means it is stuck.
constexpr std::uint64_t kBaseReadyWithinMs = 120000;
// A call the rover has hung up ends on the base's side a moment later (its
// NO CARRIER); the base then waits for the next call again.
constexpr std::uint64_t kBaseCallEndsWithinMs = 30000;

constexpr const char* kBaseNumberCaption = "Base Number";
constexpr const char* kBaseNumberPrompt = "Phone number the base answers";

constexpr const char* kAbout =
    "Modem Link: both ends of a modem link in one run. The rover (the Port menu's modem) runs "
    "the Rover test or a plain dial to the base's number while the base (the Base Port menu's "
    "modem) answers every call, greets it and waits for the hang-up. The log shows both sides "
    "(R rover, B base) in time order; the link verdict says, for each dial, whether the base "
    "rang, answered and greeted.";

// The device or address COMn leads to, in a form two ports can be compared
// by: a /dev path with its links followed (a by-id name and the device it
// names are one device), an address in lower case (host names are).
std::string DeviceOf(int n) {
  const std::string device = platform::ResolveDevice("\\\\.\\COM" + std::to_string(n));
  if (device.rfind("/dev/", 0) == 0) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(device, error);
    return error ? device : real.string();
  }
  std::string lower = device;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

std::string BasePortConflict(int roverPort, int basePort) {
  const std::string base = "COM" + std::to_string(basePort);
  if (roverPort == basePort)
    return "The base's port " + base + " is the rover's own port: choose another Base Port";
  const std::string device = DeviceOf(basePort);
  if (device.empty() || device != DeviceOf(roverPort)) return {};
  return "The base's port " + base + " leads to the same device as the rover's port COM" +
         std::to_string(roverPort) + " (" + platform::Printable(device) +
         "): choose another Base Port";
}

TMain_Form::TMain_Form() : forms::TModemForm(modem::Program::Lineprobe, "linkprobe", kDesign) {
  BuildMenu();
  Modem.AddObserver(&feed_);
  Modem.AddObserver(&dials_);
  linkTimer_.SetEnabled(false);
  linkTimer_.SetInterval(modem::SessionHost::kIdleEveryMs);
  linkTimer_.OnTimer = [this](TObject*) { ShowLinkLines(); };
  FormCreate(this);
}

TMain_Form::~TMain_Form() {
  Base.Stop();
  Base.Join();
  Modem.ClosePort();
  Modem.RemoveObserver(&dials_);
  Modem.RemoveObserver(&feed_);
}

void TMain_Form::BuildMenu() {
  using Row = forms::MenuRow<TMain_Form>;
  using forms::MenuPart;
  forms::BuildMenu<TMain_Form>(
      *this, {
                 Row{.name = "File1", .caption = "File", .field = &TMain_Form::File1},
                 Row{.depth = 1,
                     .name = "N1",
                     .caption = "&Phone Number",
                     .field = &TMain_Form::N1,
                     .onClick = &TMain_Form::N1Click},
                 Row{.depth = 1, .name = "N2", .caption = "-", .field = &TMain_Form::N2},
                 Row{.depth = 1, .part = MenuPart::SaveReport},
                 Row{.depth = 1, .part = MenuPart::Added, .add = &TMain_Form::AddSaveLinkTimeline},
                 Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddPastReportsItem<TMain_Form>},
                 Row{.depth = 1,
                     .name = "Exit1",
                     .caption = "E&xit",
                     .field = &TMain_Form::Exit1,
                     .onClick = &TMain_Form::Exit1Click,
                     .shortCut = "Alt+X"},
                 Row{.part = MenuPart::PortMenu},
                 Row{.field = &TMain_Form::BasePort1,
                     .part = MenuPart::Added,
                     .add = &TMain_Form::AddBasePortMenu},
                 Row{.name = "Test1",
                     .caption = "Rover &Test",
                     .field = &TMain_Form::Test1,
                     .onTest = &TMain_Form::Test1Click,
                     .test = "Rover Test",
                     .shortCut = "Ctrl+T"},
                 Row{.name = "Dial1",
                     .caption = "D&ial",
                     .field = &TMain_Form::Dial1,
                     .onTest = &TMain_Form::Dial1Click,
                     .test = "Dial",
                     .shortCut = "Ctrl+I"},
                 Row{.name = "DataLinkTest1",
                     .caption = "Data &Link Test",
                     .onTest = &TMain_Form::DataLinkTest1Click,
                     .test = "Data Link Test"},
                 Row{.part = MenuPart::Added, .add = &forms::AddDataMenuItem<TMain_Form>},
                 Row{.part = MenuPart::Added, .add = &forms::AddPhoneMenu<TMain_Form>},
                 Row{.name = "Help1", .caption = "Help", .field = &TMain_Form::Help1},
                 Row{.depth = 1,
                     .name = "About1",
                     .caption = "&About",
                     .field = &TMain_Form::About1,
                     .onClick = &TMain_Form::About1Click},
             });
}

TMenuItem* TMain_Form::AddBasePortMenu(TMain_Form& form, TMenuItem& menuBar) {
  TMenuItem* menu = menuBar.Add("BasePort1", "&Base Port");
  for (int n = 1; n <= static_cast<int>(form.BasePortItems.size()); ++n) {
    const std::string com = "COM" + std::to_string(n);
    TMenuItem* item = menu->Add("Base" + com + "1", forms::PortCaption(n),
                                [&form, n](TObject*) { form.ChooseBasePort(n); });
    form.BasePortItems[n - 1] = item;
    form.DisableWhileTesting(item);
  }
  menu->Add("BaseN1", "-");
  form.BaseNumber1 =
      menu->Add("BaseNumber1", "Base &Number...", [&form](TObject*) { form.BaseNumberClick(); });
  form.DisableWhileTesting(form.BaseNumber1);
  return menu;
}

TMenuItem* TMain_Form::AddSaveLinkTimeline(TMain_Form& form, TMenuItem& parent) {
  return forms::AddSaveTimeline(form, parent,
                                [&form](const timeline::Timeline& rover, const std::string& path) {
                                  return SaveLinkTimeline(form.TimelineOf(rover), path);
                                });
}

void TMain_Form::FormCreate(TObject*) {
  Modem.PhoneNumber = Options().defaultPhoneNumber;
  Modem.PhoneNumberConfirmed = false;
  ChooseBasePort(2);
}

void TMain_Form::ChooseBasePort(int n) {
  Base.SetPort(n);
  for (std::size_t i = 0; i < BasePortItems.size(); ++i)
    BasePortItems[i]->Checked = static_cast<int>(i) == n - 1;
  RefreshStatus();
}

void TMain_Form::N1Click(TObject*) {
  // Also after Cancel; a refused entry confirms nothing, so the next Rover
  // test asks.
  Modem.PhoneNumberConfirmed = Modem.AskPhoneNumber();
}

void TMain_Form::BaseNumberClick() {
  const std::optional<std::string> entered =
      Prompts().AskPhoneNumber(kBaseNumberCaption, kBaseNumberPrompt, BaseNumber);
  if (!entered) return;
  if (const std::string why = modem::PhoneNumberError(*entered); !why.empty()) {
    Prompts().Warn(why, kBaseNumberCaption);
    return;
  }
  BaseNumber = *entered;
  // The next test confirms the number again, now offering the base's.
  Modem.PhoneNumberConfirmed = false;
}

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

void TMain_Form::About1Click(TObject*) {
  Application->GetBackend().OpenMessageBox(
      kAbout, "About " + Caption, classlib::MB_OK | classlib::MB_ICONINFORMATION, [](int) {});
}

modem::Outcome TMain_Form::Test1Click(TObject*) {
  return RunLink("Rover Test", [this] { return Rover.Run(); });
}

modem::Outcome TMain_Form::Dial1Click(TObject*) {
  return RunLink("Dial", [this] {
    // The Rover test confirms the number itself; the plain dial does so here.
    if (!Modem.PhoneNumberConfirmed) {
      Modem.AskPhoneNumber("Confirm Phone Number", "Phone Number to dial",
                           modem::Session::RefusedNumber::AskAgain);
      Modem.PhoneNumberConfirmed = true;
    }
    return callprobe::DialProcedure(Modem).Run();
  });
}

modem::Outcome TMain_Form::DataLinkTest1Click(TObject*) {
  return RunLink("Data Link Test", [this] {
    if (!Modem.PhoneNumberConfirmed) {
      Modem.AskPhoneNumber("Confirm Phone Number", "Phone Number to dial",
                           modem::Session::RefusedNumber::AskAgain);
      Modem.PhoneNumberConfirmed = true;
    }
    return modem::DataLinkTest(Modem).Run();
  });
}

std::string TMain_Form::StatusText() const {
  return "Rover: " + forms::TModemForm::StatusText() + " \u2502 Base: " + Base.StatusText();
}

void TMain_Form::ShowLinkLines() {
  LinkLog::Since since = Link.LinesSince(shownGeneration_, shown_);
  if (since.generation != shownGeneration_) {
    Output_Memo.Lines.Clear();
    shownGeneration_ = since.generation;
    shown_ = 0;
  }
  for (const LinkLine& line : since.lines) Output_Memo.Lines.Add(Marked(line));
  shown_ += since.lines.size();
}

modem::Outcome TMain_Form::RunLink(const std::string& test,
                                   const std::function<modem::Outcome()>& rover) {
  Link.Clear();
  ShowLinkLines();
  dials_.Clear();
  verdict_.clear();
  test_ = test;
  roverReportCopied_ = false;
  // The number to confirm is the base's when it is known.
  if (!Modem.PhoneNumberConfirmed && !BaseNumber.empty()) Modem.PhoneNumber = BaseNumber;
  // Both sides on one port would be linkprobe's base taking the rover's
  // device: the rover's port then fails as if someone else held it.
  if (const std::string why = BasePortConflict(Modem.PortNumber(), Base.Port()); !why.empty()) {
    outcome_ = modem::Outcome::Failed(why);
    Output_Memo.Lines.Add(OutcomeLine(test, outcome_));
    forms::TModemForm::CopyReport(Output_Memo.Lines);
    return outcome_;
  }
  linkTimer_.SetEnabled(true);

  // The base first: the rover's first dial must find it ready.
  Modem.Step("Starting the base");
  Base.Start();
  // Also when the rover's port fails: the base does not serve on alone.
  struct StopBase {
    TMain_Form& form;
    ~StopBase() {
      form.Base.Stop();
      form.Base.Join();
      form.linkTimer_.SetEnabled(false);
      form.ShowLinkLines();
    }
  } stopBase{*this};
  const std::uint64_t since = platform::clock::NowMs();
  while (!Base.Ready() && !Base.Ended() && !Modem.Terminated() &&
         platform::clock::NowMs() - since < kBaseReadyWithinMs)
    Modem.Pause(100);
  // A port failure of the rover ends its test; the base is still stopped,
  // the verdict given and the report kept before the failure is reported.
  std::exception_ptr roverFailure;
  if (Base.Ready()) {
    try {
      outcome_ = rover();
    } catch (const serial::EComPort& e) {
      roverFailure = std::current_exception();
      outcome_ = modem::PortFailureOutcome(e);
    }
  } else if (Modem.Terminated()) {
    outcome_ = {modem::OutcomeKind::Stopped, "during " + Modem.CurrentStep()};
  } else {
    const std::string why = Base.ServiceOutcome().headline;
    outcome_ = modem::Outcome::Failed("The base did not get ready" +
                                      (why.empty() ? std::string() : ": " + why));
  }

  // The rover is done. Once the base has seen the last call end, its waits
  // end at their next poll. (The steps the rover winds down through after Exit
  // are not the one Exit cut short: the outcome names that one.)
  if (!Modem.Terminated() && !roverFailure) Modem.Step("Stopping the base");
  const std::uint64_t done = platform::clock::NowMs();
  while (!roverFailure && Base.Ready() && !Base.WaitingForCall() && !Base.Ended() &&
         !Modem.Terminated() && platform::clock::NowMs() - done < kBaseCallEndsWithinMs)
    Modem.Pause(100);
  Base.Stop();
  Base.Join();
  ShowLinkLines();

  // Exit before the rover's report was copied cut the test short.
  const bool cutShort = Modem.Terminated() && !roverReportCopied_;
  if (cutShort && !roverFailure)
    outcome_ = {modem::OutcomeKind::Stopped, "during " + Modem.StepAtStop()};
  // The base's port failing is a port failure, not a base modem that failed.
  const std::optional<serial::EComPort> baseFailure =
      roverFailure || cutShort ? std::nullopt : Base.PortFailure();
  if (baseFailure) outcome_ = modem::PortFailureOutcome(*baseFailure);
  verdict_ = LinkVerdict(dials_.Dials(), Base.Events(), Base.PortFailureSeen());
  Output_Memo.Lines.Add("");
  Output_Memo.Lines.Add(kLinkVerdictTitle);
  Output_Memo.Lines.Add(OutcomeLine(test, outcome_));
  for (const std::string& line : verdict_) Output_Memo.Lines.Add(line);
  // The combined log is the report also when a stop or a port failure cut
  // the run short; after a port failure it goes to the report file only, as
  // the window stays with its log and the clipboard keeps what it held.
  if (roverFailure || baseFailure) {
    forms::TModemForm::KeepReport(modem::TestEnd::PortFailure, Output_Memo.Lines);
  } else {
    forms::TModemForm::CopyReport(Output_Memo.Lines);
  }
  if (roverFailure) std::rethrow_exception(roverFailure);
  if (baseFailure) throw *baseFailure;
  return outcome_;
}

LinkTimeline TMain_Form::TimelineOf(const timeline::Timeline& rover) const {
  return {.title = test_,
          .verdict = outcome_,
          .verdictLines = verdict_,
          .rover = rover,
          .base = Base.ServiceTimeline()};
}

}  // namespace linkprobe
