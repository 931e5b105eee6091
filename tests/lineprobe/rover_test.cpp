// The Rover test of the real window against simulated modems on the virtual
// clock: each verdict family reached through the calls themselves, exact
// reports at three message levels, every early end and Exit during a run.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "serial/comms.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/menu_click.h"

namespace lineprobe {
namespace {

using testing_support::LineprobeTest;
using Lines = std::vector<std::string>;

constexpr const char* kFinished = "Test Finished, results copied to clipboard";

std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The outcome fields as letters: D ConnectsWithoutDtr, I IgnoreDtrWorks,
// R ConnectsWithRtsLow, Q ConnectsWithQ0, H ConnectsWithH0R1, K ConnectsWithK0.
std::string Letters(const RoverOutcomes& o) {
  std::string s;
  if (o.ConnectsWithoutDtr) s += 'D';
  if (o.IgnoreDtrWorks) s += 'I';
  if (o.ConnectsWithRtsLow) s += 'R';
  if (o.ConnectsWithQ0) s += 'Q';
  if (o.ConnectsWithH0R1) s += 'H';
  if (o.ConnectsWithK0) s += 'K';
  return s;
}

RoverOutcomes FromLetters(const std::string& letters) {
  RoverOutcomes o;
  o.ConnectsWithoutDtr = letters.find('D') != std::string::npos;
  o.IgnoreDtrWorks = letters.find('I') != std::string::npos;
  o.ConnectsWithRtsLow = letters.find('R') != std::string::npos;
  o.ConnectsWithQ0 = letters.find('Q') != std::string::npos;
  o.ConnectsWithH0R1 = letters.find('H') != std::string::npos;
  o.ConnectsWithK0 = letters.find('K') != std::string::npos;
  return o;
}

class RoverRun : public LineprobeTest {
 protected:
  /// The modem on COM1 and the answering system at the default number.
  void AddCaller(const std::string& personality, sim::ServiceOptions service = {}) {
    AddModem(personality);
    host.With([&service](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber, service);
      return 0;
    });
  }
  /// Runs `action` once, inside the run, right after the log gets `line`.
  void When(const std::string& line, std::function<void()> action) {
    form->Output_Memo.Lines.OnChange = [this, line, action, done = false](int index) mutable {
      if (done || index < 0 || Log().back() != line) return;
      done = true;
      action();
    };
  }
  void Run() { form->Test1->Click(); }
  bool PortOpen() const { return form->Modem.PortOpen(); }
  bool DtrHigh() const {
    return form->Modem.PortSettings().FlowControl().ControlDtr() == serial::dtrEnable;
  }
  bool RtsHigh() const {
    return form->Modem.PortSettings().FlowControl().ControlRts() == serial::rtsEnable;
  }
  /// The last `n` lines of the log.
  Lines Tail(std::size_t n) const {
    const Lines& log = Log();
    return Lines(log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end());
  }
};

// ---- Verdict families, reached by the modems' own behaviour ----

struct Family {
  const char* personality;
  const char* outcomes;  // letters of the fields the calls set
  bool numeric;
  bool dsrNormal;
  const char* caseLine;  // one line that only this case logs
};

const Family kFamilies[] = {
    // DTR low does not stop calls: A cases, ignore-DTR both ways.
    {"ignore-dtr+no-flow", "DIRQHK", false, true, "No init string needed"},
    {"ignore-dtr+q0-only", "DIQ", false, true,
     "4700 users need a 37779 and an init string of AT \\Q0"},
    {"ignore-dtr+k0-only", "DIK", false, true,
     "4700 users need a 37779 and an init string of AT &K0"},
    {"ignore-dtr+h0r1-only", "DIH", false, true,
     "4700 users need a 37779 and an init string of AT &H0 &R1"},
    {"ignore-dtr+flow-locked", "DI", false, true,
     "4700 users need a 37779 and modem flow control cheater cable"},
    {"ignore-dtr+no-flow+no-d0", "DRQHK", false, true, "No init string needed"},
    // DTR needed; "AT &D0" works.
    {"no-flow", "IRQHK", false, true, "Init String should be AT &D0"},
    {"q0-only", "IQ", false, true, "4700 users need a 37779 and an init string of AT &D0 \\Q0"},
    {"k0-only", "IK", false, true, "4700 users need a 37779 and an init string of AT &D0 &K0"},
    {"h0r1-only", "IH", false, true,
     "4700 users need a 37779 and an init string of AT &D0 &H0 &R1"},
    {"flow-locked", "I", false, true,
     "4700 users need a modem flow control cheater cable. Depending on cable &D0 may not be "
     "needed"},
    // DTR needed; "AT &D0" refused.
    {"no-flow+no-d0", "RQHK", false, true,
     "You must create a cable for this modem to work, DTR DSR Looped"},
    {"q0-only+no-d0", "Q", false, true, "5700 users need a 37779 and an exmpty init string "},
    {"k0-only+no-d0", "K", false, true, "4700 users need a 37779 and an init string of AT &K0"},
    {"h0r1-only+no-d0", "H", false, true, "5700 users need a 37779 and an empty init string "},
    {"flow-locked+no-d0", "", false, true,
     "4700 users must create a cable for this modem to work, DTR DSR Looped and flow control "
     "cheated"},
    // The notes.
    {"numeric", "IQHK", true, true, "4700 users need a 37779 and an init string of AT &D0 \\Q0"},
    {"dsr-low", "IQHK", false, false, "4700 users need a 37779 and an init string of AT &D0 \\Q0"},
    {"dsr-follows-dtr+k0-only", "IK", false, false,
     "4700 users need a 37779 and an init string of AT &D0 &K0"},
    {"numeric+dsr-low+ignore-dtr+flow-locked", "DI", true, false,
     "4700 users need a 37779 and modem flow control cheater cable"},
};

void PrintTo(const Family& f, std::ostream* os) { *os << f.personality; }

class RoverFamilyTest : public RoverRun, public ::testing::WithParamInterface<Family> {};

TEST_P(RoverFamilyTest, ReachedThroughTheCalls) {
  const Family& f = GetParam();
  {
    AddCaller(f.personality);
    const auto started = std::chrono::steady_clock::now();
    Run();
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(Letters(form->Rover.Outcomes()), f.outcomes);
    EXPECT_EQ(form->Modem.NumericResults, f.numeric);
    Lines tail = RoverVerdict(FromLetters(f.outcomes), f.numeric, f.dsrNormal);
    tail.emplace_back(kFinished);
    EXPECT_EQ(Tail(tail.size()), tail);
    EXPECT_NE(std::find(Log().begin(), Log().end(), f.caseLine), Log().end());
    // Passed, with the verdict's first advice line.
    EXPECT_EQ(form->Modem.LastOutcome(), modem::Outcome::Passed(RoverVerdictHeadline(RoverVerdict(
                                             FromLetters(f.outcomes), f.numeric, f.dsrNormal))));
    EXPECT_FALSE(PortOpen());
    EXPECT_TRUE(ReportsOnAtLastLine());
    EXPECT_TRUE(form->Modem.LineReportsActive());  // the run leaves them on
    // About six minutes of calls on the virtual clock, in a moment of real time.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
  }
}

INSTANTIATE_TEST_SUITE_P(Personalities, RoverFamilyTest, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<Family>& param) {
                           return testsupport::CaseIdentifier(param.param.personality);
                         });

// ---- Line-change reports after the run ----

// The Rover test turns the line-change reports on and leaves them on: a
// later detection reports the DSR rise that DTR brings (a modem whose DSR
// follows DTR), at the levels that report DSR changes.
struct DetectAfter {
  const char* name;
  bool roverFirst;
  unsigned level;
  bool dsrReported;
};

const DetectAfter kDetectsAfter[] = {
    {"after_Rover_at_Summary", true, modem::level::Summary, false},
    {"after_Rover_at_Normal", true, modem::level::Normal, false},
    {"after_Rover_at_Verbose", true, modem::level::Verbose, true},
    {"after_Rover_at_Debug", true, modem::level::Debug, true},
    {"before_any_test_at_Debug", false, modem::level::Debug, false},
};

class DetectAfterRover : public RoverRun, public ::testing::WithParamInterface<DetectAfter> {};

TEST_P(DetectAfterRover, ReportsTheLineChangesAtItsLevel) {
  const DetectAfter& c = GetParam();
  AddCaller("dsr-follows-dtr");
  form->SetMessageLevel(static_cast<std::uint8_t>(c.level));
  if (c.roverFirst) {
    Run();
    ASSERT_EQ(LastLine(), kFinished);
  }
  testsupport::ClickItem(*form, "N192001");
  ASSERT_TRUE(form->Modem.DetectedAt19200) << Joined(Log());
  const auto raised = std::count(Log().begin(), Log().end(), "DSR line raised");
  EXPECT_EQ(raised, c.dsrReported ? 1 : 0) << Joined(Log());
  EXPECT_EQ(form->Modem.LineReportsActive(), c.roverFirst);
}

INSTANTIATE_TEST_SUITE_P(Levels, DetectAfterRover, ::testing::ValuesIn(kDetectsAfter),
                         testsupport::CaseName<DetectAfter>);

// ---- Exact reports ----

// A modem as it ships: DTR needed, &D0 works, RTS flow on and every command
// switches it off (case B2).
const Lines kStandardNormal = {
    "Detecting modem",
    "Modem detected at 19200",
    "Modem Type ",
    "SIM-33600 data/fax modem",
    "",
    "",
    "Dial test, 1-555-555-0100",
    "Dialed and Connected",
    "Got Welcome message from server",
    "Dial test passed",
    "Hang up, takes upto 15 seconds",
    "&D2, DTR normal responded OK",
    "&S5, DTR follows CD responded OK",
    "&S0, DTR normal, supported",
    "",
    "Dial in default mode without DTR test, 1-555-555-0100",
    "Expected to fail",
    "Dial timed out",
    "Expected behaviour when calling without DTR, did not connect",
    "",
    "Hang up, takes upto 15 seconds",
    "Dial in ignore DTR mode without DTR test, 1-555-555-0100",
    "Dialed and Connected",
    "Got Welcome message from server",
    "Got Welcome in ignore DTR mode without DTR test, expected",
    "",
    "Hang up, takes upto 15 seconds",
    "",
    "Testing dial with RTS low, expected to time out",
    "Dial timed out",
    "Did not get connected message with RTS low, expected",
    "Modem is connected (CD High)",
    "Will wait upto 45 seconds",
    "",
    "Hang up, takes upto 15 seconds",
    "",
    "\\Q0, No flow control, responded OK",
    "\\Q2, Flow control, responded OK",
    "Testing \\Q0 with RTS low",
    "Dialed and Connected",
    "Got Welcome message from server",
    "Got Connected with RTS low",
    "Dial with no flow control (\\Q0) works",
    "Hang up, takes upto 15 seconds",
    "",
    "Attempting to connect without flow control and &R1 &H0",
    "",
    "Dialed and Connected",
    "Got Welcome message from server",
    "Got Connected with RTS low",
    "AT &H0 &R1 worked",
    "Hang up, takes upto 15 seconds",
    "",
    "Attempting to connect without flow control and &K0",
    "",
    "Dialed and Connected",
    "Got Welcome message from server",
    "Got Connected with RTS low",
    "Got welcome message, expected",
    "Hang up, takes upto 15 seconds",
    "",
    "Modem can be used with a 37779 cable and 5700",
    "5700 users need a 37779 and an init string of AT &D0",
    "4700 users need a 37779 and an init string of AT &D0 \\Q0",
    "4700 users need to configure survey controller not to use flow control.",
    "",
    "Dial Test Version 2.01",
};

TEST_F(RoverRun, StandardModemReportAtNormal) {
  AddCaller("standard");
  Run();
  Lines expected = kStandardNormal;
  expected.emplace_back(kFinished);
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(backend->ClipboardText(), Joined(kStandardNormal));
  EXPECT_FALSE(PortOpen());
  EXPECT_TRUE(DtrHigh());
  EXPECT_TRUE(RtsHigh());
}

TEST_F(RoverRun, StandardModemReportAtSummary) {
  AddCaller("standard");
  form->SetMessageLevel(0);
  Run();
  // Summary: the lines logged always, the "< n" alternatives and the verdict.
  const Lines summary = {
      "Modem Type ",
      "SIM-33600 data/fax modem",
      "",
      "",
      "Dial test passed",
      "Expected behaviour when calling without DTR, did not connect",
      "Dial with ignore DTR works",
      "Did not get connected message with RTS low, expected",
      "",
      "Dial with no flow control (\\Q0) works",
      "AT &H0 &R1 worked",
      "Got Connected with RTS low and &K0",
      "",
      "Modem can be used with a 37779 cable and 5700",
      "5700 users need a 37779 and an init string of AT &D0",
      "4700 users need a 37779 and an init string of AT &D0 \\Q0",
      "4700 users need to configure survey controller not to use flow control.",
      "",
      "Dial Test Version 2.01",
      kFinished,
  };
  EXPECT_EQ(Log(), summary);
}

// Debug: the identity as the I3 line, the probes, the control lines and the
// raise lines with their spellings.
TEST_F(RoverRun, StandardModemLinesAtDebug) {
  AddCaller("standard");
  form->SetMessageLevel(4);
  Run();
  const Lines& log = Log();
  const auto count = [&log](const std::string& line) {
    return std::count(log.begin(), log.end(), line);
  };
  EXPECT_EQ(count("Modem Type "), 0);
  EXPECT_EQ(count("I3 , ID string responded with "), 1);
  EXPECT_EQ(count("Indicated supports writing of settings"), 1);
  EXPECT_EQ(count("  Still might not work, use Saving setting test"), 1);
  EXPECT_EQ(count("&B1, Lock Baud Rates, responded OK"), 1);
  EXPECT_EQ(count("Modem Reseting"), 7);  // the seven resets of a full run
  EXPECT_EQ(count("Lowering DTR"), 2);
  EXPECT_EQ(count("Rasing DTR"), 2);
  EXPECT_EQ(count("&D0, DTR responded OK"), 1);
  EXPECT_EQ(count("Replied to commands with no DTR, &D0 may work"), 1);
  EXPECT_EQ(count("Got Connected in ingore DTR mode without DTR test, expected"), 1);
  EXPECT_EQ(count("Got Welcome in ignore DTR mode without DTR test, expected"), 1);
  EXPECT_EQ(count("Modem set back to require DTR"), 1);
  EXPECT_EQ(count("Lowering RTS"), 4);
  EXPECT_EQ(count("Rasing RTS"), 2);  // the RTS-low dial's and the &K0 dial's
  EXPECT_EQ(count("Raising RTS"), 3);
  // The connect that flow control held back arrives as RTS rises.
  EXPECT_EQ(count("Did get connected after rasing RTS"), 1);
  EXPECT_EQ(count("Did not get connected after rasing RTS"), 0);
  EXPECT_EQ(count("\\Q0, No flow control, responded OK"), 2);
  EXPECT_EQ(count("Dial with ignore DTR works"), 0);
  EXPECT_EQ(count("Got Connected with RTS low and &K0"), 0);
  EXPECT_EQ(count("Got welcome message, expected"), 1);
  EXPECT_EQ(Tail(2), (Lines{"Dial Test Version 2.01", kFinished}));
}

// ---- Refused flow-control commands: reported, and the run goes on ----

struct Refusal {
  const char* personality;
  unsigned level;
  Lines sequence;  // consecutive lines of the log
};

const Refusal kRefusals[] = {
    // No \Q0 dial and no reset: \Q2 is still sent and &H0 &R1 follows at once.
    {"standard+refuse:\\Q0",
     3,
     {"\\Q0, No flow control, not supported", "\\Q2, Flow control, responded OK", "",
      "Attempting to connect without flow control and &R1 &H0"}},
    // Refused with ERROR: one line each, then the verdict.
    {"standard+refuse:&H0+refuse:&K0",
     2,
     {"Hang up, takes upto 15 seconds", "&H0 &R1 not supported", "&K0 not supported", "",
      "Modem can be used with a 37779 cable and 5700"}},
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.personality; }

class RoverRefusalTest : public RoverRun, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RoverRefusalTest, ReportedAndTheRunGoesOn) {
  const Refusal& r = GetParam();
  AddCaller(r.personality);
  form->SetMessageLevel(static_cast<std::uint8_t>(r.level));
  Run();
  EXPECT_NE(std::search(Log().begin(), Log().end(), r.sequence.begin(), r.sequence.end()),
            Log().end())
      << ::testing::PrintToString(Log());
  EXPECT_EQ(Tail(1), (Lines{kFinished}));
}

INSTANTIATE_TEST_SUITE_P(Commands, RoverRefusalTest, ::testing::ValuesIn(kRefusals));

// ---- The number to dial ----

TEST_F(RoverRun, ConfirmsTheNumberOnTheFirstRunOnly) {
  AddCaller("standard");
  // OK with another number: nobody answers there, so the dial test fails.
  backend->InputAnswers.push_back({true, "1-555-555-0199"});
  Run();
  ASSERT_EQ(backend->InputBoxes.size(), 1u);
  EXPECT_EQ(backend->InputBoxes[0].caption, "Confirm Phone Number");
  EXPECT_EQ(backend->InputBoxes[0].text, "Phone Number to dial");
  EXPECT_EQ(backend->InputBoxes[0].value, "1-555-555-0100");
  EXPECT_EQ(form->Modem.PhoneNumber, "1-555-555-0199");
  EXPECT_TRUE(form->Modem.PhoneNumberConfirmed);
  EXPECT_EQ(Tail(3), (Lines{"Dial test, 1-555-555-0199", "Dialed, no carrier. (Line busy?)",
                            "Dial test failed, please check cables"}));

  // The next run asks nothing; the number entered is kept.
  Run();
  EXPECT_EQ(backend->InputBoxes.size(), 1u);
  EXPECT_EQ(Tail(1), (Lines{"Dial test failed, please check cables"}));
}

// A refused entry in the confirm box asks again with the refused text, so
// the test never dials a number the person did not confirm.
TEST_F(RoverRun, ARefusedConfirmationAsksAgain) {
  struct Case {
    const char* name;
    std::vector<classlib::HeadlessBackend::InputAnswer> answers;
    std::string dialled;
  };
  const Case cases[] = {
      {"corrected", {{true, "555\r0100"}, {true, "1-555-555-0199"}}, "1-555-555-0199"},
      {"cancelled_after_a_refusal", {{true, "555&W"}, {false, ""}}, "1-555-555-0100"},
  };
  AddCaller("standard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Modem.PhoneNumber = "1-555-555-0100";
    form->Modem.PhoneNumberConfirmed = false;
    backend->InputBoxes.clear();
    backend->MessageBoxes.clear();
    backend->InputAnswers.assign(c.answers.begin(), c.answers.end());
    Run();
    ASSERT_EQ(backend->InputBoxes.size(), 2u);
    EXPECT_EQ(backend->InputBoxes[1].caption, "Confirm Phone Number");
    EXPECT_EQ(backend->InputBoxes[1].value, c.answers[0].text);
    ASSERT_FALSE(backend->MessageBoxes.empty());
    EXPECT_NE(backend->MessageBoxes[0].text.find("cannot be dialled"), std::string::npos);
    EXPECT_EQ(form->Modem.PhoneNumber, c.dialled);
    EXPECT_NE(std::find(Log().begin(), Log().end(), "Dial test, " + c.dialled), Log().end());
  }
}

TEST_F(RoverRun, CancelKeepsTheNumberAndRuns) {
  AddCaller("standard");
  Run();  // no answer queued: Cancel
  ASSERT_EQ(backend->InputBoxes.size(), 1u);
  EXPECT_EQ(form->Modem.PhoneNumber, "1-555-555-0100");
  EXPECT_TRUE(form->Modem.PhoneNumberConfirmed);
  EXPECT_EQ(Tail(1), (Lines{kFinished}));
}

// ---- Early ends: no verdict, no clipboard, the port left open ----

struct EarlyEnd {
  const char* name;
  const char* personality;
  bool service;          // the answering system answers at the number
  const char* greeting;  // what it sends after CONNECT
  bool detectFirst;      // Detect > 19200 chosen before the test
  const char* whenLine;  // the log line after which `action` happens, or null
  void (*action)(sim::Modem&);
  unsigned level;
  Lines lastLines;
  bool portOpen;
  bool dtrHigh, rtsHigh, cdHigh;
  const char* headline;  // how the test came out: failed, with this
};

const EarlyEnd kEarlyEnds[] = {
    {"no modem: V1 refused at detection",
     "standard+refuse:V1",
     true,
     "Welcome",
     false,
     nullptr,
     nullptr,
     2,
     {"Detecting modem", "Error returned, try again at 19200", "No Modem detected stopping test"},
     false,
     true,
     true,
     false,
     "No Modem detected"},
    {"reset not answered",
     "standard",
     true,
     "Welcome",
     true,
     nullptr,
     [](sim::Modem& m) { m.PowerOff(); },
     2,
     {"Error Reseting modem!!, Ignoring", "E0, No Echo, not supported",
      "V1, Verbal codes, not supported, aborting test"},
     true,
     true,
     true,
     false,
     "Modem does not take verbal result codes (AT V1)"},
    {"dial test failed",
     "standard",
     false,
     "Welcome",
     false,
     nullptr,
     nullptr,
     2,
     {"Dial test, 1-555-555-0100", "Dialed, no carrier. (Line busy?)",
      "Dial test failed, please check cables"},
     true,
     true,
     true,
     false,
     "Dial test failed, please check cables"},
    {"no Welcome: the call stays up",
     "standard",
     true,
     "Hello",
     false,
     nullptr,
     nullptr,
     2,
     {"Dialed and Connected", "Did not get Welcome message from server",
      "Did not get Welcome message from answering system. Answering system must send text Welcome"},
     true,
     true,
     true,
     true,
     "Did not get Welcome message from answering system"},
    {"second \\Q0 not answered",
     "standard",
     true,
     "Welcome",
     false,
     "\\Q2, Flow control, responded OK",
     [](sim::Modem& m) { m.PowerOff(); },
     2,
     {"\\Q2, Flow control, responded OK", "\\Q0, No flow control, not supported.",
      "Indicated was supported before, exiting"},
     true,
     true,
     true,
     false,
     "\\Q0 refused although the modem took it before"},
    {"\\Q0 dial failed with CD low (Normal)",
     "standard",
     true,
     "Welcome",
     false,
     "\\Q2, Flow control, responded OK",
     [](sim::Modem& m) { m.SetLineConnected(false); },
     2,
     {"Testing \\Q0 with RTS low", "Dial timed out", "Did not get connected message with RTS low"},
     true,
     true,
     false,
     false,
     "Dial with no flow control (\\Q0) does not work"},
    {"\\Q0 dial failed with CD low (Verbose)",
     "standard",
     true,
     "Welcome",
     false,
     "\\Q2, Flow control, responded OK",
     [](sim::Modem& m) { m.SetLineConnected(false); },
     3,
     {"Dial timed out", "Did not get connected message with RTS low",
      "Modem is not connected (CD LOW)"},
     true,
     true,
     false,
     false,
     "Dial with no flow control (\\Q0) does not work"},
    // Summary: the line is unplugged after the RTS-low dial, the last line there of any level.
    {"\\Q0 dial failed with CD low (Summary)",
     "standard",
     true,
     "Welcome",
     false,
     "Did not get connected message with RTS low, expected",
     [](sim::Modem& m) { m.SetLineConnected(false); },
     0,
     {"Did not get connected message with RTS low, expected", "",
      "Dial with no flow control (\\Q0) does not work"},
     true,
     true,
     false,
     false,
     "Dial with no flow control (\\Q0) does not work"},
};

void PrintTo(const EarlyEnd& e, std::ostream* os) { *os << e.name; }

class RoverEarlyEndTest : public RoverRun, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(RoverEarlyEndTest, EndsWithItsLinesAndThePortAsItWas) {
  const EarlyEnd& e = GetParam();
  AddModem(e.personality);
  if (e.service) {
    sim::ServiceOptions options;
    options.greeting = e.greeting;
    host.With([&options](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber, options);
      return 0;
    });
  }
  if (e.detectFirst) {
    testsupport::ClickItem(*form, "N192001");
    ASSERT_TRUE(form->Modem.DetectedAt19200);
    if (e.action != nullptr && e.whenLine == nullptr) WithModem(e.action);
  }
  if (e.whenLine != nullptr) When(e.whenLine, [this, &e] { WithModem(e.action); });
  form->SetMessageLevel(static_cast<std::uint8_t>(e.level));
  Run();

  EXPECT_EQ(Tail(e.lastLines.size()), e.lastLines);
  EXPECT_EQ(backend->ClipboardText(), "");
  EXPECT_EQ(PortOpen(), e.portOpen);
  EXPECT_TRUE(ReportsOnAtLastLine());
  EXPECT_TRUE(form->Modem.LineReportsActive());  // an early end leaves them on too
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Failed);
  EXPECT_EQ(form->Modem.LastOutcome().headline, e.headline);
  if (e.portOpen && PortOpen()) {
    EXPECT_EQ(DtrHigh(), e.dtrHigh);
    EXPECT_EQ(RtsHigh(), e.rtsHigh);
    EXPECT_EQ(form->Modem.ReadCD(), e.cdHigh);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoverEarlyEndTest, ::testing::ValuesIn(kEarlyEnds),
                         testsupport::CaseName<EarlyEnd>);

// ---- Exit during a run ----

struct ExitPoint {
  const char* name;
  const char* whenLine;  // Exit is chosen right after this line
  Lines lastLines;
  bool dtrHigh;
};

const ExitPoint kExitPoints[] = {
    // The dial's wait ends at once: what the test would conclude from it is
    // no evidence, so the log ends where the stop took effect.
    {"during the dial test", "Dial test, 1-555-555-0100", {"Dial test, 1-555-555-0100"}, true},
    // The probes fail at once (their lines are Verbose ones), and the reset
    // after them ends silently: the modem refused nothing.
    {"during the DTR probes",
     "&D2, DTR normal responded OK",
     {"&D2, DTR normal responded OK"},
     true},
    // The run's own check right after the DTR-low dial: DTR stays low.
    {"during the DTR-low dial", "Expected to fail", {"Expected to fail"}, false},
    {"during the ignore-DTR dial",
     "Dial in ignore DTR mode without DTR test, 1-555-555-0100",
     {"Dial in ignore DTR mode without DTR test, 1-555-555-0100"},
     false},
};

void PrintTo(const ExitPoint& e, std::ostream* os) { *os << e.name; }

class RoverExitTest : public RoverRun, public ::testing::WithParamInterface<ExitPoint> {};

TEST_P(RoverExitTest, EveryWaitEndsAtOnceAndTheRunWindsDown) {
  const ExitPoint& e = GetParam();
  AddCaller("standard");
  std::uint64_t exitAt = 0;
  When(e.whenLine, [this, &exitAt] {
    exitAt = platform::clock::NowMs();
    form->Exit1->Click();
  });
  Run();

  ASSERT_NE(exitAt, 0u) << "Exit was never chosen";
  EXPECT_TRUE(classlib::Application->Terminated());
  EXPECT_EQ(Tail(e.lastLines.size()), e.lastLines);
  // Every wait (1.5 s probes, 50 s dials) ended at its first poll; only fixed
  // pauses remain (a reset's, or the 3 s after a dial's wait), and the 1 s in
  // which a dial still under way is ended.
  EXPECT_LT(platform::clock::NowMs() - exitAt, 4500u);
  // Cut short, the log is still the report, with no line added; whatever the
  // procedure concluded from the waits Exit ended, the test was stopped.
  EXPECT_EQ(backend->ClipboardText(), Joined(Log()));
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Stopped);
  EXPECT_TRUE(PortOpen());
  EXPECT_EQ(DtrHigh(), e.dtrHigh);
}

INSTANTIATE_TEST_SUITE_P(Points, RoverExitTest, ::testing::ValuesIn(kExitPoints),
                         testsupport::CaseName<ExitPoint>);

}  // namespace
}  // namespace lineprobe
