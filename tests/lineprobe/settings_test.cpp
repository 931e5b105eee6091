// The Saving Settings test against simulated modems on the virtual clock:
// the full pass line by line, the modems that keep, forget or are switched,
// and the ends of a test that cannot go on.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "modem/prompter.h"
#include "serial/comms.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/failing_port.h"
#include "tests/support/scripted_host.h"

namespace lineprobe {
namespace {

using testing_support::LineprobeTest;
using Lines = std::vector<std::string>;

// Ends each line with CR LF, the last one included, which is the form the clipboard text has:
// {"a", "b"} gives "a\r\nb\r\n" and an empty list gives "". It also makes logs readable in failure
// messages.
std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// `part` occurs in `log` as consecutive lines.
bool Contains(const Lines& log, const Lines& part) {
  // The lines of `part` must be adjacent. {"a", "c"} is not found in {"a", "b", "c"}, so an
  // unexpected line in between makes the answer false.
  return std::search(log.begin(), log.end(), part.begin(), part.end()) != log.end();
}

// Plays the person at the form. A test adds a modem, installs the answer to the message box, then
// calls Run(). The answer must be in place first, because the box appears and is answered while
// Click() is still running. The log and the clipboard can be read as soon as Run() returns.
class SettingsTest : public LineprobeTest {
 protected:
  /// The power-cycle box: the person takes `modalMs` to answer; `meanwhile`
  /// is what they do to the modem when it appears.
  void AnswerPowerCycle(std::function<void(sim::Modem&)> meanwhile, unsigned modalMs = 3000) {
    backend->ModalMs = modalMs;
    // `meanwhile` is captured by copy because the handler stays installed after this function has
    // returned, and serves later runs too. The caption test leaves other boxes alone, such as the
    // one for a range error. Some tests pass an empty function, and calling that would throw,
    // hence the check.
    backend->OnMessageBox = [this, meanwhile](const classlib::HeadlessBackend::Shown& shown) {
      if (shown.caption == "Action Required" && meanwhile) WithModem(meanwhile);
    };
  }
  void Run() { form->SavingSettingsTest1->Click(); }
  // Counts by caption, so error boxes do not add to the number.
  int PowerCycleBoxes() const {
    return static_cast<int>(
        std::count_if(backend->MessageBoxes.begin(), backend->MessageBoxes.end(),
                      [](const auto& box) { return box.caption == "Action Required"; }));
  }
};

// The power-cycle request goes to whoever the window installed: a script
// that cycles the modem passes the test; one that could not fails it, with
// the reason in the log.
TEST_F(SettingsTest, APowerCycleAnsweredByAScript) {
  struct Case {
    bool cycles;
    std::string why;
    modem::Outcome outcome;
  };
  const Case cases[] = {
      {true, "", modem::Outcome::Passed("Modem keeps its settings")},
      {false, "the switch did not answer",
       modem::Outcome::Failed("The power was not cycled (the power-cycle command failed)")},
  };
  AddModem("standard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    backend->MessageBoxes.clear();
    testsupport::ScriptedHost script;
    script.powerCycle = [this, &c] {
      if (!c.cycles) return modem::PowerCycleAnswer::Failed(c.why);
      WithModem([](sim::Modem& modem) { modem.PowerCycle(1000); });
      return modem::PowerCycleAnswer::Confirmed();
    };
    form->SetPrompter(&script);
    Run();
    form->SetPrompter(nullptr);
    EXPECT_EQ(script.powerCycles, 1);
    EXPECT_EQ(PowerCycleBoxes(), 0);
    EXPECT_EQ(form->Modem.LastOutcome(), c.outcome);
    EXPECT_EQ(form->Modem.PowerCycleFailure(), c.why);
    const bool logged = std::find(Log().begin(), Log().end(),
                                  "The power-cycle command failed: " + c.why) != Log().end();
    EXPECT_EQ(logged, !c.cycles);
    EXPECT_EQ(script.warnings, Lines{});
  }
}

// The port failing during the power cycle (a terminal server that stopped
// answering): a port failure, and since the test values were stored and
// cannot be put back through the port, the person is told they may still be.
TEST_F(SettingsTest, APortLostDuringThePowerCycleWarnsThatTheTestValuesMayStayStored) {
  AddSimulatedModem("standard");
  testsupport::FailingPort* port = nullptr;
  platform::RegisterDevice(testing_support::kCom1, [this, &port] {
    auto failing = std::make_unique<testsupport::FailingPort>(host.MakeTransport("COM1"));
    port = failing.get();
    return failing;
  });
  registered = true;
  testsupport::ScriptedHost script;
  script.powerCycle = [&port] {
    port->Fail(121);
    return modem::PowerCycleAnswer::Confirmed();
  };
  form->SetPrompter(&script);
  Run();
  form->SetPrompter(nullptr);

  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);
  EXPECT_EQ(form->Modem.LastOutcome().headline, "Operation failed: 121");
  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_EQ(backend->MessageBoxes.back().text, "Operation failed: 121");
  const std::string warning =
      "Could not restore the original settings, the modem's stored settings may be changed "
      "(originally dial timeout 50, auto answer 0)";
  EXPECT_EQ(script.warnings, Lines{warning});
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().back(), warning) << Joined(Log());
}

TEST_F(SettingsTest, StandardModemFullPass) {
  AddModem("standard");
  AnswerPowerCycle([](sim::Modem& modem) { modem.PowerCycle(1000); });
  Run();

  const Lines report = {
      "Detecting modem",
      "Modem detected at 19200",
      "",
      "",
      "Indicated supports writing of settings",
      "",
      "Dial Time out setting 50",
      "Orginal auto answer value 0",
      "Dial Timeout set to 51 Seconds",
      "Auto Answer Set to 1 rings",
      "Dial Time out setting checked",  // read-back 1
      "Did get correct auto answer value",
      "Wrote Settings.",
      "",
      "Dial Time out setting checked",  // read-back 2
      "Did get correct auto answer value",
      "",
      "Modem Reseting",
      "",
      "Dial Time out setting checked",  // read-back 3
      "Did get correct auto answer value",
      "",
      "Waiting for power cycle of modem.",
      "Detecting modem",
      "Detected modem after power cycle.",
      "",
      "",
      "Dial Time out setting checked",  // read-back 4
      "Did get correct auto answer value",
      "",
      "Testing turning auto answer off.",
      "",
      "Auto Answer Set to 0 rings (Do not answer)",
      "",
      "",
      // The reset brought back the stored S0 (1): only a switch gives 0 here.
      "Did not get correct auto answer (S0) value",
      "Read S0, Got 1 Should have been zero",
      "Note: if your modem has a dip switch setting for Auto Answer",
      "then this is most likely set to auto answer. In this case this is expected",
      "If the setting of the dial timeout worked, then the saving of settings works",
      "",
      "",
      "Restoring modem to orginal settings",
      "",
      "Dial Timeout set to 50 Seconds",
      "Auto Answer Set to 0 rings",
      "Wrote Settings.",
      "",
      "",
      "Settings Test Version 1.10",
  };
  Lines all = report;
  all.push_back("Test Finished, results copied to clipboard");
  EXPECT_EQ(Log(), all);
  EXPECT_EQ(backend->ClipboardText(), Joined(report));

  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].text,
            "Please cycle power on modem, press OK when modem fully powered up. (");
  EXPECT_EQ(backend->MessageBoxes[0].flags, classlib::MB_OK | classlib::MB_ICONWARNING);
  EXPECT_FALSE(form->Modem.PortOpen());
  EXPECT_FALSE(ReportsOnAtLastLine());
  EXPECT_FALSE(form->Modem.LineReportsActive());
  EXPECT_EQ(form->Modem.PortSettings().BaudRate(), serial::br19200);
  // The starting values are active and stored again.
  WithModem([](sim::Modem& modem) {
    EXPECT_EQ(modem.Stored().s[7], 50);
    EXPECT_EQ(modem.Stored().s[0], 0);
    EXPECT_EQ(modem.Active().s[7], 50);
    EXPECT_EQ(modem.Active().s[0], 0);
  });
}

// Exit (a signal acts as Exit too) once the test values are stored: the
// modem gets its original values back and stored, so it does not answer
// calls by itself and the next run starts from the real originals. A modem
// that no longer answers is said to keep the changed values.
struct CutShort {
  const char* name;
  unsigned offMs;  // the modem is off this long from the power-cycle box on
  Lines tail;
  int storedS7, storedS0;
  int exitInWrite = 0;  // Exit as the n-th "AT &W" is sent (0: at the power-cycle box)
  const char* stoppedDuring = "during Power cycle";  // the outcome's headline
  const char* personality = "standard";
};

// Exit as soon as the n-th "AT &W" has been sent, before the modem answers.
class ExitAtWrite : public modem::SessionObserver {
 public:
  explicit ExitAtWrite(int n) : n_(n) {}
  void WaitStarted(const modem::WaitInfo& wait) override {
    if (wait.command == "AT &W" && ++writes_ == n_) classlib::Application->Terminate();
  }

 private:
  int n_;
  int writes_ = 0;
};

const CutShort kCutShort[] = {
    {"while_the_test_values_are_written",
     0,
     {"", "Test stopped with the test values stored, restoring the original settings",
      "Restored and stored the original settings: dial timeout 50, auto answer 0"},
     50,
     0,
     2,
     "during Storing the test values"},
    // The cut "AT &W" answers 4 s on, within its own 5 s: the restore waits
    // that reply out and its own store gets as long.
    {"while_a_slow_memory_writes_the_test_values",
     0,
     {"", "Test stopped with the test values stored, restoring the original settings",
      "Restored and stored the original settings: dial timeout 50, auto answer 0"},
     50,
     0,
     2,
     "during Storing the test values",
     "standard+store-delay:4"},
    {"modem_answers",
     0,
     {"", "Test stopped with the test values stored, restoring the original settings",
      "Restored and stored the original settings: dial timeout 50, auto answer 0"},
     50,
     0,
     0},
    {"modem_stays_off",
     600000,
     {"", "Test stopped with the test values stored, restoring the original settings",
      "Could not restore the original settings, the modem's stored settings may be changed "
      "(originally dial timeout 50, auto answer 0)"},
     51,
     1,
     0},
};

// WithParamInterface adds GetParam() to a fixture that already derives from a test class.
// TestWithParam would bring in a second test base.
class SettingsCutShortTest : public SettingsTest, public ::testing::WithParamInterface<CutShort> {};

TEST_P(SettingsCutShortTest, ExitAfterStoringPutsTheOriginalsBack) {
  const CutShort& c = GetParam();
  AddModem(c.personality);
  ExitAtWrite exitAtWrite(c.exitInWrite);
  form->Modem.AddObserver(&exitAtWrite);
  backend->OnMessageBox = [this, &c](const classlib::HeadlessBackend::Shown&) {
    if (c.offMs > 0) WithModem([&c](sim::Modem& modem) { modem.PowerCycle(c.offMs); });
    classlib::Application->Terminate();
  };
  Run();
  form->Modem.RemoveObserver(&exitAtWrite);
  ASSERT_GE(Log().size(), c.tail.size());
  EXPECT_EQ(Lines(Log().end() - static_cast<long>(c.tail.size()), Log().end()), c.tail);
  // Cut short, the log with the restore's lines is the report.
  EXPECT_EQ(backend->ClipboardText(), Joined(Log()));
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Stopped);
  // The outcome names the step the stop interrupted, not the restore after it.
  EXPECT_EQ(form->Modem.LastOutcome().headline, c.stoppedDuring);
  WithModem([&c](sim::Modem& modem) {
    EXPECT_EQ(modem.Stored().s[7], c.storedS7);
    EXPECT_EQ(modem.Stored().s[0], c.storedS0);
  });
}

// The name field becomes part of the test name, where only letters, digits and underscores are
// allowed and each name must be unique.
INSTANTIATE_TEST_SUITE_P(Settings, SettingsCutShortTest, ::testing::ValuesIn(kCutShort),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(SettingsTest, LineChangesDuringThePowerCycleFollowTheLevel) {
  struct Case {
    int level;
    Lines duringBox;  // between the request and the detection after it
  };
  const Case cases[] = {
      {2, {}},
      {3, {"DSR line lowered", "DSR line raised"}},
      {4, {"CTS line lowered", "DSR line lowered", "CTS line raised", "DSR line raised"}},
  };
  AddModem("standard");
  AnswerPowerCycle([](sim::Modem& modem) { modem.PowerCycle(1000); });
  form->Modem.DetectedAt9600 = true;  // no detection: the port opens at 9600
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    form->SetMessageLevel(static_cast<std::uint8_t>(c.level));
    Run();
    EXPECT_EQ(form->Modem.PortSettings().BaudRate(), serial::br9600);
    Lines expected = {"Waiting for power cycle of modem."};
    expected.insert(expected.end(), c.duringBox.begin(), c.duringBox.end());
    expected.push_back("Detecting modem");
    EXPECT_TRUE(Contains(Log(), expected)) << Joined(Log());
    EXPECT_EQ(LastLine(), "Test Finished, results copied to clipboard");
  }
}

// Runs that reach the report although the modem did not keep everything.
struct CompletedCase {
  // `name` ends up in the test name and `personality` selects the behaviour of the simulated
  // modem. Lines within a part must be adjacent, while other lines may come between two parts.
  const char* name;
  const char* personality;
  std::vector<Lines> parts;  // each occurs in the log, in this order
};

const char* const kNote = "Note: if your modem has a dip switch setting for Auto Answer";
const char* const kWorks =
    "If the setting of the dial timeout worked, then the saving of settings works";

// A raw reply carries its own line ends, so one message fills several log lines: "Read S7,
// Returned ", "050" and two blanks. The forgetful modem returns 50 where 51 was stored. With the
// switch off, S0 reads 0 after the reset where 1 is expected, yet the later check for 0 passes.
// With the switch on it is the check for 0 that fails, with 1.
const CompletedCase kCompleted[] = {
    {"forgetful_modem_loses_both_values_at_power_up",
     "forgetful",
     {{"Detected modem after power cycle.", "", "", "Did not get correct dial timeout (S7) value",
       // The raw reply, its line ends included.
       "Read S7, Returned ", "050", "", "", "Did not get correct auto answer (S0) value",
       "Read S0, Got ", "000", "", "", kNote,
       "then this is most likely set to not auto answer. In this case this is expected", kWorks}}},
    {"switch_off_fixes_s0_at_reset",
     "aa-switch-off",
     {{"Modem Reseting", "", "Dial Time out setting checked",
       "Did not get correct auto answer (S0) value", "Read S0, Got ", "000", "", "", kNote,
       "then this is most likely set to not auto answer. In this case failing this is expected",
       kWorks},
      {"Did get correct auto answer value", "", "Restoring modem to orginal settings"}}},
    {"switch_on_fixes_s0_at_one",
     "aa-switch-on",
     {{"Did not get correct auto answer (S0) value", "Read S0, Got 1 Should have been zero", kNote,
       "then this is most likely set to auto answer. In this case this is expected", kWorks, "", "",
       "Restoring modem to orginal settings"}}},
};

class SettingsCompleted : public SettingsTest,
                          public ::testing::WithParamInterface<CompletedCase> {};

// A value that was not kept is a finding, not a reason to stop: each of these runs still has to
// finish and copy its report.
TEST_P(SettingsCompleted, MismatchesAreReportedAndTheTestGoesOn) {
  const CompletedCase& c = GetParam();
  AddModem(c.personality);
  AnswerPowerCycle([](sim::Modem& modem) { modem.PowerCycle(1000); });
  Run();
  auto from = Log().begin();
  for (const Lines& part : c.parts) {
    auto at = std::search(from, Log().end(), part.begin(), part.end());
    // Must end the test when a part is missing, because moving on from the end of the log would
    // step outside it.
    ASSERT_NE(at, Log().end()) << "missing, in order: " << Joined(part) << "\nlog:\n"
                               << Joined(Log());
    // The next search begins behind this match, which enforces the order of the parts and keeps a
    // later part from matching earlier lines.
    from = at + static_cast<std::ptrdiff_t>(part.size());
  }
  EXPECT_EQ(LastLine(), "Test Finished, results copied to clipboard");
  const std::string clip = backend->ClipboardText();
  // The leading CR LF makes sure the version stands on a line of its own, and the match at the end
  // shows that nothing follows it.
  EXPECT_TRUE(clip.ends_with("\r\nSettings Test Version 1.10\r\n")) << clip;
}

INSTANTIATE_TEST_SUITE_P(Lineprobe, SettingsCompleted, ::testing::ValuesIn(kCompleted),
                         [](const auto& param) { return std::string(param.param.name); });

// Runs that end early: no clipboard copy, the port and TestRunning left as they are.
struct EndedCase {
  // The last three fields are the state expected after the run. An empty atStart or inBox means
  // that nothing is done to the modem at that point.
  const char* name;
  const char* personality;
  bool detectedBefore;                       // an earlier detection at 9600 succeeded
  std::function<void(sim::Modem&)> atStart;  // before the test
  std::function<void(sim::Modem&)> inBox;    // while the power-cycle box is up
  Lines lastLines;
  bool portOpen;
  bool testRunning;
  int powerCycleBoxes;
};

// From first_write_refused on, the rows follow the steps of the full report. What comes after
// "refuse:" is the command the modem rejects, and its length matters: "S0=" already stops the
// setting to 1, while "S0=0" lets that pass and fails only when auto answer is turned off, after
// the power cycle. That is why the last row expects one box and the earlier refusals none.
const EndedCase kEnded[] = {
    {"no_modem_detected",
     "standard",
     false,
     [](sim::Modem& m) { m.PowerOff(); },
     {},
     {"Detecting modem", "Modem NOT detected at 19200, Try again", "",
      "No Modem detected stopping test"},
     false,
     false,
     0},
    {"reset_refuses_verbal_codes",
     "standard+refuse:V1",
     true,
     {},
     {},
     {"V1, Verbal codes, not supported, aborting test"},
     true,
     true,
     0},
    {"first_write_refused",
     "no-store",
     false,
     {},
     {},
     {"", "Does not support writing of settings", "   Use the init string to configure the modem"},
     true,
     false,
     0},
    {"s7_query_refused",
     "standard+refuse:S7?",
     false,
     {},
     {},
     {"", "Error reading dial timeout (S7), aborting test", "Read S7, Returned "},
     true,
     false,
     0},
    {"s0_query_refused",
     "standard+refuse:S0?",
     false,
     {},
     {},
     {"Dial Time out setting 50", "Error reading S0, aborting test", "Read S0, Got "},
     true,
     false,
     0},
    {"s7_setting_refused",
     "standard+refuse:S7=",
     false,
     {},
     {},
     {"Orginal auto answer value 0",
      "Does not support setting of dial time out, required for this test",
      "   You must manually test the saving of settings"},
     true,
     false,
     0},
    {"s0_setting_refused",
     "standard+refuse:S0=",
     false,
     {},
     {},
     {"Dial Timeout set to 51 Seconds",
      "Does not support setting of auto answer, required for this test or to be a base"},
     true,
     false,
     0},
    {"no_modem_after_power_cycle",
     "standard",
     false,
     {},
     [](sim::Modem& m) { m.PowerOff(); },
     {"Waiting for power cycle of modem.", "Detecting modem",
      "Could not detect modem after power cycle. Test aborted"},
     true,
     true,
     1},
    {"auto_answer_off_refused",
     "standard+refuse:S0=0",
     false,
     {},
     [](sim::Modem& m) { m.PowerCycle(1000); },
     {"", "Testing turning auto answer off.", "", "Setting failed,aborting test"},
     true,
     false,
     1},
};

class SettingsEnded : public SettingsTest, public ::testing::WithParamInterface<EndedCase> {};

TEST_P(SettingsEnded, EndsWithoutReport) {
  const EndedCase& c = GetParam();
  AddModem(c.personality);
  form->Modem.DetectedAt9600 = c.detectedBefore;
  form->Modem.SetLineReports(true);  // as a Rover test before leaves them
  if (c.atStart) WithModem(c.atStart);
  AnswerPowerCycle(c.inBox);
  Run();
  ASSERT_GE(Log().size(), c.lastLines.size()) << Joined(Log());
  const Lines tail(Log().end() - static_cast<std::ptrdiff_t>(c.lastLines.size()), Log().end());
  EXPECT_EQ(tail, c.lastLines) << Joined(Log());
  EXPECT_EQ(backend->ClipboardText(), "");
  EXPECT_EQ(form->Modem.PortOpen(), c.portOpen);
  EXPECT_EQ(ReportsOnAtLastLine(), c.testRunning);
  // An end during a reset or after the power-cycle request leaves them on.
  EXPECT_EQ(form->Modem.LineReportsActive(), c.testRunning);
  EXPECT_EQ(PowerCycleBoxes(), c.powerCycleBoxes);
}

INSTANTIATE_TEST_SUITE_P(Lineprobe, SettingsEnded, ::testing::ValuesIn(kEnded),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SettingsTest, StartValueOf255IsARangeErrorBeforeAnythingIsWritten) {
  for (const int reg : {7, 0}) {
    SCOPED_TRACE(reg);
    if (reg == 7) AddModem("standard");
    backend->MessageBoxes.clear();
    form->Modem.ClearLog();
    // Put 255 into the register and store it, as a person might have.
    form->Modem.OpenPort();
    ASSERT_TRUE(form->Modem.SendCommand("AT S" + std::to_string(reg) + "=255 &W", 2000));
    form->Modem.ClosePort();
    WithModem([reg](sim::Modem& m) { ASSERT_EQ(m.Stored().s[reg], 255); });

    Run();
    // The application's standard handling shows the error in a box.
    ASSERT_EQ(backend->MessageBoxes.size(), 1u);
    EXPECT_EQ(backend->MessageBoxes[0].text, "Range check error");
    EXPECT_EQ(LastLine(),
              reg == 7 ? "Orginal auto answer value 0" : "Orginal auto answer value 255");
    EXPECT_TRUE(form->Modem.PortOpen());
    EXPECT_EQ(backend->ClipboardText(), "");
    // Nothing was set: both registers as they were.
    WithModem([reg](sim::Modem& m) {
      EXPECT_EQ(m.Active().s[7], reg == 7 ? 255 : 50);
      EXPECT_EQ(m.Active().s[0], reg == 0 ? 255 : 0);
    });
    // Back to the stored values for the next round.
    ASSERT_TRUE(form->Modem.SendCommand("AT S7=50 S0=0 &W", 2000));
    form->Modem.ClosePort();
  }
}

}  // namespace
}  // namespace lineprobe
