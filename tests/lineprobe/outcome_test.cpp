// How a Modem Tester test came out, on the window: the status bar and the
// title after the test (with a symbol and a colour), the report header's
// port, device, identity and outcome, the lights once the port is closed,
// and the report of a test that Exit cuts short.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "classlib/view.h"
#include "modem/detection_finding.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/mapped_port.h"

namespace lineprobe {
namespace {

using testing_support::LineprobeTest;
using Tone = classlib::TStatusBar::TTone;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class OutcomeTest : public LineprobeTest {
 protected:
  void AddService() {
    host.With([](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      return 0;
    });
  }
  /// The power-cycle box is answered after the modem was switched off and on.
  void CyclePowerWhenAsked() {
    backend->OnMessageBox = [this](const classlib::HeadlessBackend::Shown& shown) {
      if (shown.caption == "Action Required") WithModem([](sim::Modem& m) { m.PowerCycle(1000); });
    };
  }
  /// Runs `action` once, inside the run, right after the log gets `line`.
  void When(const std::string& line, std::function<void()> action) {
    form->Output_Memo.Lines.OnChange = [this, line, action, done = false](int index) mutable {
      if (done || index < 0 || Log().back() != line) return;
      done = true;
      action();
    };
  }
  std::string StatusText() const { return form->StatusBar.Panels.at(1); }
};

// ---- Outcomes per test and modem ----

struct OutcomeCase {
  const char* name;
  const char* personality;
  bool service;        // the answering system answers the number
  bool settingsTest;   // else the Rover test
  const char* status;  // the status bar after the test
  Tone tone;
};

const OutcomeCase kOutcomes[] = {
    {"rover_standard_passes", "standard", true, false,
     "\u2714 Passed \u2013 Modem can be used with a 37779 cable and 5700", Tone::Good},
    {"rover_flow_locked_passes_with_its_advice", "flow-locked+no-d0", true, false,
     "\u2714 Passed \u2013 Flow Control can not be disabled", Tone::Good},
    {"rover_dial_test_fails", "standard", false, false,
     "\u2718 Failed \u2013 Dial test failed, please check cables \u2013 port still open",
     Tone::Bad},
    {"rover_no_modem", "standard+refuse:V1", true, false, "\u2718 Failed \u2013 No Modem detected",
     Tone::Bad},
    {"settings_standard_keeps", "standard", false, true,
     "\u2714 Passed \u2013 Modem keeps its settings", Tone::Good},
    {"settings_no_store_keeps_nothing", "no-store", false, true,
     "\u2718 Failed \u2013 Modem does not keep its settings \u2013 port still open", Tone::Bad},
    {"settings_forgetful_loses_them_at_power_up", "forgetful", false, true,
     "\u2718 Failed \u2013 Modem does not keep its settings", Tone::Bad},
    {"settings_switch_fixed_s0_still_keeps", "aa-switch-on", false, true,
     "\u2714 Passed \u2013 Modem keeps its settings", Tone::Good},
};

class OutcomeTable : public OutcomeTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTable, StatusBarAndTitleSayItWithASymbolAndAColour) {
  const OutcomeCase& c = GetParam();
  AddModem(c.personality);
  if (c.service) AddService();
  CyclePowerWhenAsked();
  EXPECT_EQ(StatusText(), "Idle");
  (c.settingsTest ? form->SavingSettingsTest1 : form->Test1)->Click();

  EXPECT_EQ(StatusText(), c.status);
  EXPECT_EQ(form->StatusBar.Tone, c.tone);
  EXPECT_EQ(classlib::view::Title(*form),
            std::string("Modem Tester \u2013 COM1 (simulated modem) \u2013 ") + c.status);
  EXPECT_EQ(modem::OutcomeText(form->Modem.LastOutcome()), c.status);
  EXPECT_EQ(form->Header(0).outcome, c.status);
  // A detection decides nothing: the window is idle again.
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(StatusText(), "Idle");
  EXPECT_EQ(form->StatusBar.Tone, Tone::Plain);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, OutcomeTable, ::testing::ValuesIn(kOutcomes),
                         testsupport::CaseName<OutcomeCase>);

// ---- A detection that found no modem says what it saw ----

TEST(DescribeNoModem, TellsWhatTheReplyAndTheLinesShow) {
  struct Case {
    bool replied, cts, dsr;
    const char* said;
  };
  const Case cases[] = {
      {false, false, false, "no reply, CTS and DSR low: the modem is off or not connected"},
      {false, true, true,
       "no reply, CTS and DSR high: something is connected but does not answer: try another "
       "speed, or check that the port leads to the modem"},
      {false, true, false,
       "no reply, CTS high, DSR low: something is connected but does not answer: try another "
       "speed, or check that the port leads to the modem"},
      {true, true, true,
       "a reply that is not OK, CTS and DSR high: try another speed, or check the port's "
       "settings"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modem::DescribeNoModem(c.replied, c.cts, c.dsr), c.said) << c.said;
}

// A switched-off modem: the log keeps its lines, and the status, the title
// and the outcome add what the lines showed.
TEST_F(OutcomeTest, ASwitchedOffModemIsNamedInTheStatusAndTheOutcome) {
  AddModem("standard");
  AddService();
  WithModem([](sim::Modem& m) { m.PowerOff(); });
  const std::string finding = "no reply, CTS and DSR low: the modem is off or not connected";
  form->Menu.FindByPath("Detect/19200")->Click();
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[Log().size() - 2], "Modem NOT detected at 19200, Try again");
  EXPECT_EQ(StatusText(), "No Modem detected: " + finding);
  EXPECT_EQ(classlib::view::Title(*form),
            "Modem Tester \u2013 COM1 (simulated modem) \u2013 No Modem detected: " + finding);

  form->Test1->Click();
  EXPECT_EQ(LastLine(), "No Modem detected stopping test");
  EXPECT_EQ(form->Modem.LastOutcome(), modem::Outcome::Failed("No Modem detected: " + finding));
  EXPECT_EQ(StatusText(), "\u2718 Failed \u2013 No Modem detected: " + finding);

  // Once it answers, a detection says nothing more than before.
  WithModem([](sim::Modem& m) { m.PowerOn(); });
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
  EXPECT_EQ(StatusText(), "Idle");
}

// ---- The report header: identity and device ----

TEST_F(OutcomeTest, HeaderNamesTheIdentityAtTheDefaultLevelAndTheDeviceOpened) {
  std::optional<testsupport::MappedPort> mapping;
  mapping.emplace(1, "rfc2217://127.0.0.1:4001");
  AddModem("standard");
  AddService();
  form->Test1->Click();
  // The mapping changes before the report is saved.
  mapping.emplace(1, "rfc2217://127.0.0.1:4999");
  const modem::ReportHeader header = form->Header(86400);
  mapping.reset();
  EXPECT_EQ(header.port, 1);
  EXPECT_EQ(header.device, "rfc2217://127.0.0.1:4001");
  EXPECT_EQ(header.source, "environment");
  // At Normal the log shows "Modem Type " and the reply on lines of its own.
  EXPECT_EQ(header.identity, "SIM-33600 data/fax modem");
  const std::string text = modem::ReportText(header, Log());
  EXPECT_NE(
      text.find("\nPort: COM1 = rfc2217://127.0.0.1:4001 (environment)\n"
                "Modem: SIM-33600 data/fax modem\n"
                "Outcome: \u2714 Passed \u2013 Modem can be used with a 37779 cable and 5700\n\n"),
      std::string::npos)
      << text;
}

// ---- Lights while the port is closed ----

TEST_F(OutcomeTest, LightsAreNotKnownOnceThePortIsClosed) {
  AddModem("standard");
  form->Menu.FindByPath("Detect/19200")->Click();  // opens, raises DTR and RTS, closes
  EXPECT_FALSE(form->Modem.PortOpen());
  for (std::size_t i = 0; i < form->StatusBar.Lights.size(); ++i) {
    EXPECT_FALSE(form->Status().Lights()[i].has_value()) << i;
    EXPECT_EQ(form->StatusBar.Lights[i].State, -1) << form->StatusBar.Lights[i].Name;
  }
  // Open, the modem's lines are read again.
  form->Modem.OpenPort();
  EXPECT_EQ(form->Status().Lights()[2], std::optional<bool>(true));  // CTS of a modem switched on
  form->Modem.ClosePort();
  EXPECT_FALSE(form->Status().Lights()[2].has_value());
}

// ---- Exit during the last dials ----

TEST_F(OutcomeTest, ExitDuringTheLastDialStillCopiesTheWholeLogAsStopped) {
  AddModem("standard");
  AddService();
  When("Attempting to connect without flow control and &K0", [this] { form->Exit1->Click(); });
  form->Test1->Click();

  ASSERT_TRUE(classlib::Application->Terminated());
  // No verdict was judged on the waits Exit cut short, and no line was added.
  const std::vector<std::string>& log = Log();
  EXPECT_EQ(std::find(log.begin(), log.end(), "Dial Test Version 2.01"), log.end());
  EXPECT_EQ(std::find(log.begin(), log.end(), "Test Finished, results copied to clipboard"),
            log.end());
  // Every line of the four minutes before is the report.
  EXPECT_GT(log.size(), 50u);
  EXPECT_EQ(backend->ClipboardText(), Joined(log));
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Stopped);
  EXPECT_EQ(form->Modem.LastOutcome().headline, "during Dial with RTS low after AT &K0");
  EXPECT_EQ(form->StatusBar.Tone, Tone::Attention);
}

}  // namespace
}  // namespace lineprobe
