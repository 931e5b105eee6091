// The Modem Link window on the headless back end and the virtual clock: the
// rover (COM1, number 100) and the base (COM2, number 200) on one simulated
// exchange, the base's session on a thread of its own. Each link run is
// compared with a plain Modem Tester run of the same rover on the same
// exchange, where the exchange's own answering service (or an idle modem)
// stands at the base's number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "answerprobe/answer_procedure.h"
#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "linkprobe/linkprobe_main.h"
#include "modem/response_flag.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/sim_device.h"
#include "tests/support/failing_port.h"
#include "tests/support/mapped_port.h"

namespace linkprobe {
namespace {

using Lines = std::vector<std::string>;
const char* kCom1 = "\\\\.\\COM1";
const char* kCom2 = "\\\\.\\COM2";

std::string Joined(const Lines& lines, const std::string& end = "\n") {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

/// What stands at number 200.
enum class AtBase {
  Service,    // the exchange's answering service (plain runs)
  IdleModem,  // a modem of the base's personality that no program drives (plain runs)
  OurBase,    // a modem of the base's personality, served by linkprobe's base
};

/// Each dial of the rover (an "ATD" wait) and whether the rover saw it
/// connect: CONNECT ended a wait before the next dial (the dial's own, or
/// the wait for a late CONNECT that flow control held back).
class DialsConnected : public modem::SessionObserver {
 public:
  void WaitStarted(const modem::WaitInfo& wait) override {
    if (wait.command.rfind("ATD", 0) == 0) connected.push_back(false);
  }
  void WaitEnded(modem::WaitEnd, unsigned flags) override {
    if (!connected.empty() && (flags & modem::kConnect) != 0) connected.back() = true;
  }
  std::vector<bool> connected;
};

/// How a rover run came out, plain or linked.
struct RoverRun {
  Lines roverLines;
  modem::Outcome outcome;
  lineprobe::RoverOutcomes outcomes;
  std::vector<bool> connected;
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
  }
  void TearDown() override {
    link.reset();
    Unplug();
    classlib::Application->Reset();
  }

  /// A new exchange: the rover's modem on COM1 at 100, and what `at` says at 200.
  void Plug(const std::string& rover, const std::string& base, AtBase at) {
    Unplug();
    sim = std::make_unique<sim::SimExchange>();
    sim->With([&](sim::Exchange& ex) {
      ex.AddModem("COM1", *sim::FindPersonality(rover), "100");
      if (at == AtBase::Service) {
        ex.AddService("200");
      } else {
        ex.AddModem("COM2", *sim::FindPersonality(base), "200");
      }
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return sim->MakeTransport("COM1"); });
    platform::RegisterDevice(kCom2, [this] { return sim->MakeTransport("COM2"); });
  }
  void Unplug() {
    if (!sim) return;
    platform::UnregisterDevice(kCom1);
    platform::UnregisterDevice(kCom2);
    sim.reset();
  }

  /// The Modem Tester's Rover test dialling 200, with `at` there.
  RoverRun PlainRover(const std::string& rover, const std::string& base, AtBase at) {
    Plug(rover, base, at);
    auto form = std::make_unique<lineprobe::TMain_Form>();
    classlib::Application->SetMainForm(form.get());
    DialsConnected dials;
    form->Modem.AddObserver(&dials);
    backend->InputAnswers.push_back({true, "200"});
    form->Test1->Click();
    RoverRun run{form->Output_Memo.Lines.Lines(), form->Modem.LastOutcome(), form->Rover.Outcomes(),
                 dials.connected};
    form->Modem.RemoveObserver(&dials);
    form->Modem.ClosePort();
    form.reset();
    classlib::Application->SetMainForm(nullptr);
    return run;
  }

  /// The Modem Link's `command` ("Rover Test", "Dial"), the base of `base` on COM2.
  RoverRun LinkRover(const std::string& rover, const std::string& base,
                     const std::string& command = "Rover Test") {
    Plug(rover, base, AtBase::OurBase);
    link = std::make_unique<TMain_Form>();
    classlib::Application->SetMainForm(link.get());
    link->Base.TimeOfDay = [] { return std::string("10:00:00"); };
    link->Modem.AddObserver(&linkDials);
    backend->InputAnswers.push_back({true, "200"});
    link->Menu.FindByPath(command)->Click();
    link->Modem.RemoveObserver(&linkDials);
    return {link->Link.SideLines(Side::Rover), link->Modem.LastOutcome(), link->Rover.Outcomes(),
            linkDials.connected};
  }

  /// The verdict's line for each dial.
  Lines DialLines() const {
    const Lines& v = link->VerdictLines();
    return Lines(v.begin() + 1, v.end());
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::unique_ptr<sim::SimExchange> sim;
  std::unique_ptr<TMain_Form> link;
  DialsConnected linkDials;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every dial of the Rover test that connects reaches our base, which rings,
// answers and greets; the rover's log is a plain run's, line for line.
TEST_F(LinkTest, RoverDialsOurBaseAndEachConnectedDialWasAnsweredAndGreeted) {
  const RoverRun plain = PlainRover("standard", "standard", AtBase::Service);
  const RoverRun linked = LinkRover("standard", "standard");

  EXPECT_EQ(linked.roverLines, plain.roverLines) << Joined(linked.roverLines);
  EXPECT_EQ(linked.outcome, plain.outcome);
  EXPECT_EQ(linked.connected, plain.connected);
  ASSERT_EQ(link->Dials().size(), linked.connected.size());
  const Lines dialLines = DialLines();
  ASSERT_EQ(dialLines.size(), linked.connected.size());
  ASSERT_GE(std::count(linked.connected.begin(), linked.connected.end(), true), 2);
  for (std::size_t i = 0; i < linked.connected.size(); ++i) {
    const std::string& line = dialLines[i];
    EXPECT_EQ(line.rfind("Dial " + std::to_string(i + 1) + " (" + link->Dials()[i].step + "): ", 0),
              0u)
        << line;
    if (linked.connected[i]) {
      EXPECT_TRUE(EndsWith(line, ": base rang, answered, greeted")) << line;
    } else {
      EXPECT_EQ(line.find("answered,"), std::string::npos) << line;
    }
  }
  const auto answered = std::count(linked.connected.begin(), linked.connected.end(), true);
  EXPECT_EQ(link->VerdictLines().front(), "The base answered " + std::to_string(answered) + " of " +
                                              std::to_string(linked.connected.size()) + " dials");

  // One time order; the report is every line marked by its side, then the verdict.
  const std::vector<LinkLine> lines = link->Link.Lines();
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(),
                             [](const LinkLine& a, const LinkLine& b) { return a.ms < b.ms; }));
  Lines report;
  for (const LinkLine& l : lines) report.push_back(Marked(l));
  report.emplace_back("");
  report.emplace_back(kLinkVerdictTitle);
  report.push_back(OutcomeLine("Rover Test", linked.outcome));
  EXPECT_EQ(report.back(), "Rover Test: Passed - " + linked.outcome.headline);
  for (const std::string& l : link->VerdictLines()) report.push_back(l);
  EXPECT_EQ(link->ReportLines(), report) << Joined(link->ReportLines());
  EXPECT_EQ(backend->ClipboardText(), link->Output_Memo.Lines.Text());
  // The base served each connected call and saw its caller hang up.
  const Lines base = link->Link.SideLines(Side::Base);
  EXPECT_EQ(std::count_if(base.begin(), base.end(),
                          [](const std::string& l) {
                            return l.find(": CONNECT") != std::string::npos &&
                                   l.rfind("Call ", 0) == 0;
                          }),
            answered)
      << Joined(base);
  EXPECT_NE(std::find(base.begin(), base.end(), "Call 1 at 10:00:00: CONNECT 19200"), base.end())
      << Joined(base);
  EXPECT_TRUE(link->Base.Ended());
  EXPECT_EQ(link->Base.ServiceOutcome(), modem::Outcome::Passed("6 calls served, 0 failed"));
}

// A base that never answers (auto-answer fixed off): each dial that rang
// went unanswered, and the rover's log is a plain run's against a modem
// that nobody answers.
TEST_F(LinkTest, ABaseThatNeverAnswersLeavesEachDialUnanswered) {
  const RoverRun plain = PlainRover("standard", "aa-switch-off", AtBase::IdleModem);
  const RoverRun linked = LinkRover("standard", "aa-switch-off");

  EXPECT_EQ(linked.roverLines, plain.roverLines) << Joined(linked.roverLines);
  EXPECT_EQ(linked.outcome, plain.outcome);
  ASSERT_FALSE(DialLines().empty());
  EXPECT_EQ(DialLines().front(), "Dial 1 (Dial test): base rang, did not answer");
  for (const std::string& line : DialLines())
    EXPECT_NE(line.find("did not answer"), std::string::npos) << line;
  EXPECT_EQ(link->VerdictLines().front(), "The base answered 0 of " +
                                              std::to_string(DialLines().size()) +
                                              (DialLines().size() == 1 ? " dial" : " dials"));
}

// A rover that ignores DTR gets through the link the verdict it gets
// against the exchange's answering service.
TEST_F(LinkTest, ARoverThatIgnoresDtrGetsThePlainVerdict) {
  const RoverRun plain = PlainRover("ignore-dtr", "standard", AtBase::Service);
  const RoverRun linked = LinkRover("ignore-dtr", "standard");

  EXPECT_EQ(linked.outcome, plain.outcome);
  EXPECT_EQ(linked.outcomes.ConnectsWithoutDtr, plain.outcomes.ConnectsWithoutDtr);
  EXPECT_EQ(linked.outcomes.IgnoreDtrWorks, plain.outcomes.IgnoreDtrWorks);
  EXPECT_EQ(linked.outcomes.ConnectsWithRtsLow, plain.outcomes.ConnectsWithRtsLow);
  EXPECT_EQ(linked.outcomes.ConnectsWithQ0, plain.outcomes.ConnectsWithQ0);
  EXPECT_EQ(linked.outcomes.ConnectsWithH0R1, plain.outcomes.ConnectsWithH0R1);
  EXPECT_EQ(linked.outcomes.ConnectsWithK0, plain.outcomes.ConnectsWithK0);
  EXPECT_TRUE(plain.outcomes.ConnectsWithoutDtr);
  EXPECT_EQ(linked.roverLines, plain.roverLines) << Joined(linked.roverLines);
}

// The plain dial: one call, answered and greeted, and the base sees the
// rover hang up before it is stopped.
TEST_F(LinkTest, DialReachesTheBaseWhichSeesTheHangUp) {
  const RoverRun linked = LinkRover("standard", "standard", "Dial");
  EXPECT_EQ(linked.outcome.kind, modem::OutcomeKind::Passed) << Joined(link->ReportLines());
  EXPECT_EQ(DialLines(), Lines{"Dial 1 (Dial): base rang, answered, greeted"});
  const Lines base = link->Link.SideLines(Side::Base);
  EXPECT_TRUE(std::any_of(base.begin(), base.end(), [](const std::string& l) {
    return l.rfind("Call 1: caller hung up after ", 0) == 0;
  })) << Joined(base);
  EXPECT_NE(std::find(base.begin(), base.end(), "Base service ended: 1 call served, 0 failed"),
            base.end())
      << Joined(base);
}

// The number the base answers, once entered under Base Port, is the number
// the Confirm box offers (not the vendor's); a text that is no dial string
// is refused and the number kept. Cancel at the Confirm box dials it.
TEST_F(LinkTest, TheBaseNumberIsTheNumberTheConfirmBoxOffers) {
  Plug("standard", "standard", AtBase::OurBase);
  link = std::make_unique<TMain_Form>();
  classlib::Application->SetMainForm(link.get());
  ASSERT_NE(link->Modem.PhoneNumber, "200");
  backend->InputAnswers.push_back({true, "200"});
  link->Menu.FindByPath("Base Port/Base Number...")->Click();
  backend->InputAnswers.push_back({true, "200\rATZ"});
  link->Menu.FindByPath("Base Port/Base Number...")->Click();
  EXPECT_EQ(link->BaseNumber, "200");
  ASSERT_EQ(backend->InputBoxes.size(), 2u);
  EXPECT_EQ(backend->InputBoxes[1].caption, "Base Number");
  EXPECT_EQ(backend->InputBoxes[1].value, "200");
  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_EQ(backend->MessageBoxes.back().caption, "Base Number");

  link->Modem.AddObserver(&linkDials);
  link->Dial1->Click();  // the Confirm box is cancelled: the number offered is dialled
  link->Modem.RemoveObserver(&linkDials);
  ASSERT_EQ(backend->InputBoxes.size(), 3u);
  EXPECT_EQ(backend->InputBoxes[2].caption, "Confirm Phone Number");
  EXPECT_EQ(backend->InputBoxes[2].value, "200");
  EXPECT_EQ(link->Modem.LastOutcome().kind, modem::OutcomeKind::Passed)
      << Joined(link->ReportLines());
  EXPECT_EQ(DialLines(), Lines{"Dial 1 (Dial): base rang, answered, greeted"});
}

// The Data Link Test through our own base: the base echoes, its per-call
// lines and the rover's verdict carry the same counts.
TEST_F(LinkTest, DataLinkTestThroughOurBaseCarriesTheBasesCounts) {
  const RoverRun linked = LinkRover("line-9600", "standard", "Data Link Test");
  EXPECT_EQ(linked.outcome.kind, modem::OutcomeKind::Passed) << Joined(link->ReportLines());
  EXPECT_EQ(linked.outcome.headline.rfind("Carries 1 Hz corrections of up to ", 0), 0u)
      << linked.outcome.headline;
  const Lines base = link->Link.SideLines(Side::Base);
  const auto data = std::find_if(base.begin(), base.end(), [](const std::string& l) {
    return l.rfind("Call 1: data test, ", 0) == 0;
  });
  ASSERT_NE(data, base.end()) << Joined(base);
  // "Call 1: data test, N bytes received, N echoed", and the rover read the same N.
  const std::string n =
      data->substr(std::string("Call 1: data test, ").size(), data->find(' ', 19) - 19);
  EXPECT_EQ(*data, "Call 1: data test, " + n + " bytes received, " + n + " echoed");
  const Lines& rover = linked.roverLines;
  EXPECT_TRUE(std::any_of(rover.begin(), rover.end(), [&n](const std::string& l) {
    return EndsWith(l, "; the far end received " + n + " and echoed " + n);
  })) << Joined(rover);
  EXPECT_NE(std::find(base.begin(), base.end(), "Base service ended: 1 call served, 0 failed"),
            base.end())
      << Joined(base);
  // The verdict says what the base itself counted.
  EXPECT_EQ(DialLines(), Lines{"Dial 1 (Dial): base rang, answered, greeted; the base "
                               "received " +
                               n + " bytes and echoed " + n})
      << Joined(link->ReportLines());
}

// The status bar shows both sides; the base's port is its own menu's.
TEST_F(LinkTest, StatusShowsBothSidesAndTheBasePortMenuChoosesTheBasePort) {
  Plug("standard", "standard", AtBase::OurBase);
  link = std::make_unique<TMain_Form>();
  EXPECT_EQ(link->Caption, "Modem Link");
  EXPECT_EQ(link->ProgramName(), "linkprobe");
  ASSERT_EQ(link->StatusBar.Panels.size(), 2u);
  EXPECT_EQ(link->StatusBar.Panels[1].rfind("Rover: ", 0), 0u) << link->StatusBar.Panels[1];
  EXPECT_NE(link->StatusBar.Panels[1].find(" \u2502 Base: COM2"), std::string::npos)
      << link->StatusBar.Panels[1];
  link->Menu.FindByPath("Base Port/COM3")->Click();
  EXPECT_EQ(link->Base.Port(), 3);
  EXPECT_TRUE(link->BasePortItems[2]->Checked);
  EXPECT_FALSE(link->BasePortItems[1]->Checked);
  EXPECT_NE(link->StatusBar.Panels[1].find(" \u2502 Base: COM3"), std::string::npos)
      << link->StatusBar.Panels[1];
}

// Exit during the rover's first dial ends both sides: the base's waits end
// too, the test is stopped, and the log so far is kept as the report.
TEST_F(LinkTest, ExitDuringADialStopsBothSidesAndKeepsTheReport) {
  Plug("standard", "standard", AtBase::OurBase);
  link = std::make_unique<TMain_Form>();
  classlib::Application->SetMainForm(link.get());
  link->Output_Memo.Lines.OnChange = [this](int index) {
    if (index >= 0 && link->Output_Memo.Lines.Lines().back() == "R Dial test, 200")
      classlib::Application->Terminate();
  };
  backend->InputAnswers.push_back({true, "200"});
  link->Test1->Click();
  link->Output_Memo.Lines.OnChange = nullptr;

  EXPECT_EQ(link->Modem.LastOutcome().kind, modem::OutcomeKind::Stopped);
  EXPECT_TRUE(link->Base.Ended());
  const Lines base = link->Link.SideLines(Side::Base);
  EXPECT_EQ(base.back(), "Test Finished, results copied to clipboard") << Joined(base);
  const Lines report = link->ReportLines();
  EXPECT_NE(std::find(report.begin(), report.end(), "Rover Test: Stopped - during Dial test"),
            report.end())
      << Joined(report);
  // The dial the stop cut is no evidence about the base.
  EXPECT_EQ(link->VerdictLines(),
            (Lines{"The base answered 0 of 0 dials", "Dial 1 (Dial test): stopped"}));
  EXPECT_EQ(backend->ClipboardText(), Joined(report, "\r\n"));
}

// A base whose port cannot be opened never gets ready: the rover does not
// dial, and the run is a port failure of the base's port (the advice and
// exit status follow from the failure itself), with the report kept.
TEST_F(LinkTest, ABasePortThatFailsAtStartIsAPortFailure) {
  Plug("standard", "standard", AtBase::OurBase);
  platform::UnregisterDevice(kCom2);
  platform::RegisterDevice(kCom2, [this] { return sim->MakeTransport("COM9"); });
  link = std::make_unique<TMain_Form>();
  classlib::Application->SetMainForm(link.get());
  link->Test1->Click();

  const modem::Outcome& outcome = link->Modem.LastOutcome();
  EXPECT_EQ(outcome.kind, modem::OutcomeKind::PortFailure);
  ASSERT_TRUE(link->Base.PortFailure().has_value());
  const std::string why = link->Base.PortFailure()->what();
  EXPECT_EQ(link->Base.PortFailure()->Port(), 2);
  EXPECT_EQ(outcome.headline, why);
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_NE(backend->MessageBoxes[0].text.find(why), std::string::npos)
      << backend->MessageBoxes[0].text;
  const Lines report = link->ReportLines();
  EXPECT_NE(std::find(report.begin(), report.end(), "B " + why), report.end()) << Joined(report);
  EXPECT_TRUE(link->Link.SideLines(Side::Rover).empty()) << Joined(report);
  EXPECT_TRUE(link->Dials().empty());
  EXPECT_EQ(link->VerdictLines(),
            (Lines{"The base answered 0 of 0 dials", "The base's port failed: " + why}));
  // Kept as the report file; the clipboard is left as it was.
  EXPECT_EQ(backend->KeptReport, Joined(report, "\r\n"));
  EXPECT_EQ(backend->ClipboardText(), "");
  EXPECT_TRUE(backend->InputBoxes.empty());
}

// The base's port lost in the middle of the run: the dials after it are
// put down to the port, not to the base's modem, and the run is a port
// failure once the rover is done.
TEST_F(LinkTest, ABasePortLostInTheMiddleIsAPortFailure) {
  Plug("standard", "standard", AtBase::OurBase);
  platform::UnregisterDevice(kCom2);
  platform::RegisterDevice(kCom2, [this] {
    auto port = std::make_unique<testsupport::FailingPort>(sim->MakeTransport("COM2"));
    port->failOn = answerprobe::kGreeting;
    port->failError = 121;
    return port;
  });
  link = std::make_unique<TMain_Form>();
  classlib::Application->SetMainForm(link.get());
  link->Base.TimeOfDay = [] { return std::string("10:00:00"); };
  backend->InputAnswers.push_back({true, "200"});
  link->Test1->Click();

  const modem::Outcome& outcome = link->Modem.LastOutcome();
  EXPECT_EQ(outcome.kind, modem::OutcomeKind::PortFailure);
  ASSERT_TRUE(link->Base.PortFailure().has_value());
  EXPECT_EQ(link->Base.PortFailure()->Error(), 121u);
  EXPECT_EQ(outcome.headline, link->Base.PortFailure()->what());
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  const Lines& verdict = link->VerdictLines();
  const Lines report = link->ReportLines();
  ASSERT_GE(verdict.size(), 4u) << Joined(report);
  EXPECT_EQ(verdict[1], "The base's port failed: " + outcome.headline);
  EXPECT_TRUE(EndsWith(verdict[2], "base rang, answered, greeted")) << verdict[2];
  for (std::size_t i = 3; i < verdict.size(); ++i) {
    EXPECT_TRUE(EndsWith(verdict[i], "the base's port failed")) << verdict[i];
    EXPECT_EQ(verdict[i].find("did not answer"), std::string::npos) << verdict[i];
  }
  // Kept as the report file; the clipboard is left as it was.
  EXPECT_EQ(backend->KeptReport, Joined(report, "\r\n"));
  EXPECT_EQ(backend->ClipboardText(), "");
}

// The rover's port failing ends its test with the error shown; the base
// does not go on serving alone, and the log so far is kept as the report.
TEST_F(LinkTest, ARoverPortThatFailsStopsTheBaseToo) {
  Plug("standard", "standard", AtBase::OurBase);
  platform::UnregisterDevice(kCom1);
  platform::RegisterDevice(kCom1, [this] { return sim->MakeTransport("COM9"); });
  link = std::make_unique<TMain_Form>();
  classlib::Application->SetMainForm(link.get());
  backend->InputAnswers.push_back({true, "200"});
  link->Test1->Click();

  EXPECT_EQ(link->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_NE(backend->MessageBoxes[0].text.find("Unable to open"), std::string::npos)
      << backend->MessageBoxes[0].text;
  EXPECT_TRUE(link->Base.Ended());
  const Lines base = link->Link.SideLines(Side::Base);
  EXPECT_NE(std::find(base.begin(), base.end(), "Base service ended: 0 calls served, 0 failed"),
            base.end())
      << Joined(base);
  const Lines report = link->ReportLines();
  EXPECT_NE(std::find(report.begin(), report.end(), kLinkVerdictTitle), report.end())
      << Joined(report);
  // Kept as the report file; the clipboard is left as it was.
  EXPECT_EQ(backend->KeptReport, Joined(report, "\r\n"));
  EXPECT_EQ(backend->ClipboardText(), "");
}

// The base on the rover's own port or device is refused before either side
// starts, with why; it would otherwise read as a stranger holding the port.
TEST_F(LinkTest, TheBaseOnTheRoversOwnPortOrDeviceIsRefused) {
  const testsupport::MappedPort com3(3, "rfc2217://127.0.0.1:9");
  const testsupport::MappedPort com4(4, "RFC2217://127.0.0.1:9");
  const testsupport::MappedPort com5(5, "/dev/modemprobe-no-such-tty");
  const testsupport::MappedPort com6(6, "/dev/./modemprobe-no-such-tty");
  const testsupport::MappedPort com7(7, "rfc2217://127.0.0.1:10");
  struct Case {
    int rover, base;
    std::string why;
  };
  const Case cases[] = {
      {1, 1, "The base's port COM1 is the rover's own port: choose another Base Port"},
      {3, 4,
       "The base's port COM4 leads to the same device as the rover's port COM3 "
       "(rfc2217://127.0.0.1:9): choose another Base Port"},
      {5, 6,
       "The base's port COM6 leads to the same device as the rover's port COM5 "
       "(/dev/modemprobe-no-such-tty): choose another Base Port"},
      {3, 7, ""},
      {1, 2, ""},
  };
  Plug("standard", "standard", AtBase::OurBase);
  for (const Case& c : cases) {
    SCOPED_TRACE("COM" + std::to_string(c.rover) + " and COM" + std::to_string(c.base));
    EXPECT_EQ(BasePortConflict(c.rover, c.base), c.why);
  }

  link = std::make_unique<TMain_Form>();
  classlib::Application->SetMainForm(link.get());
  link->ChooseBasePort(1);
  link->Test1->Click();
  const modem::Outcome& outcome = link->Modem.LastOutcome();
  EXPECT_EQ(outcome.kind, modem::OutcomeKind::Failed);
  EXPECT_EQ(outcome.headline, cases[0].why);
  EXPECT_TRUE(link->Link.SideLines(Side::Base).empty());
  EXPECT_TRUE(link->Link.SideLines(Side::Rover).empty());
  EXPECT_TRUE(backend->InputBoxes.empty());
  EXPECT_TRUE(backend->MessageBoxes.empty());
  EXPECT_EQ(link->ReportLines(), Lines{"Rover Test: Failed - " + cases[0].why});
}

// File › Save Timeline writes the last run's picture through the link's
// timeline writer: both sides on one axis.
TEST_F(LinkTest, SaveTimelineWritesTheLastRun) {
  LinkRover("standard", "standard", "Dial");
  const std::string path = ::testing::TempDir() + "link_timeline.svg";
  backend->FileAnswers.push_back({true, path});
  link->Menu.FindByPath("File/Save Timeline...")->Click();
  std::ifstream in(path);
  const std::string svg((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(svg.find("<svg"), std::string::npos) << svg.substr(0, 200);
  EXPECT_NE(svg.find("Dial"), std::string::npos);
  // Both ports on one picture, the base's greeting among its writes.
  EXPECT_NE(svg.find("data-side=\"Rover\""), std::string::npos);
  EXPECT_NE(svg.find("data-side=\"Base\""), std::string::npos);
  EXPECT_NE(svg.find(">Welcome<"), std::string::npos);
  std::remove(path.c_str());
}

// The picture of a whole Rover run through our base, both sides on one
// axis, fits on one screen at scale 1 (the long quiet stretches summarised),
// as the rover's own picture does.
TEST_F(LinkTest, ARoverRunsPicturesFitOnOneScreen) {
  LinkRover("standard", "standard");
  const std::string path = ::testing::TempDir() + "link_rover_timeline.svg";
  backend->FileAnswers.push_back({true, path});
  link->Menu.FindByPath("File/Save Timeline...")->Click();
  std::ifstream in(path);
  const std::string svg((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  const auto number = [&svg](const std::string& name) {
    const std::size_t at = svg.find(" " + name + "=\"", svg.find("<svg"));
    return at == std::string::npos ? 1e9 : std::stod(svg.substr(at + name.size() + 3));
  };
  EXPECT_LE(number("width"), 1700) << svg.substr(0, 300);
  EXPECT_LE(number("height"), 1400) << svg.substr(0, 300);
  // The dial the test expects to fail is no alarm on the rover's side.
  EXPECT_NE(svg.find("class=\"label expected\""), std::string::npos);
}

}  // namespace
}  // namespace linkprobe
