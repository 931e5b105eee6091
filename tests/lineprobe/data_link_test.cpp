// The Data Link Test in the Modem Tester, on the virtual clock against
// modemsim's lines: each line gives the outcome its figures call for.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "classlib/signals.h"
#include "modem/data_findings.h"
#include "modem/data_frames.h"
#include "modem/data_link_test.h"
#include "platform/device.h"
#include "platform/win32.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/failing_port.h"
#include "tests/support/menu_click.h"

namespace lineprobe {
namespace {

using testing_support::LineprobeTest;

struct FindingsHeard : modem::SessionObserver {
  void DataTestMeasured(const modem::DataLinkFindings& f) override { findings = f; }
  void DataFrameSeen(const modem::DataFrameEvent& e) override {
    ++frames[static_cast<int>(e.kind)];
  }
  std::optional<modem::DataLinkFindings> findings;
  int frames[4] = {};
};

class DataLinkTest : public LineprobeTest {
 protected:
  void SetUp() override {
    LineprobeTest::SetUp();
    form->Modem.AddObserver(&heard);
    form->Modem.DataMinutes = 0.25;
  }
  void TearDown() override {
    form->Modem.RemoveObserver(&heard);
    LineprobeTest::TearDown();
  }
  modem::Outcome Run(const std::string& personality, sim::ServiceOptions service = {}) {
    AddModem(personality);
    host.With([&service](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber, service);
      return 0;
    });
    testsupport::ClickItem(*form, "DataLinkTest1");
    return form->Modem.LastOutcome();
  }
  FindingsHeard heard;
};

struct LineCase {
  const char* name;  // the personality
  modem::OutcomeKind kind;
  const char* headlineStart;
};

class DataLinkLines : public DataLinkTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DataLinkLines, GiveTheOutcomeTheirFiguresCallFor) {
  const LineCase& c = GetParam();
  const modem::Outcome outcome = Run(c.name);
  EXPECT_EQ(outcome.kind, c.kind) << outcome.headline;
  EXPECT_EQ(outcome.headline.rfind(c.headlineStart, 0), 0u) << outcome.headline;
  ASSERT_TRUE(heard.findings.has_value());
  EXPECT_EQ(heard.findings->frames.sent, 15u);
  EXPECT_EQ(static_cast<std::uint64_t>(heard.frames[1]), heard.findings->frames.intact);
}

TEST_F(DataLinkTest, CleanLineReachesTheLineRateAndNoisyOneCostsRoundTrip) {
  Run("line-9600");
  ASSERT_TRUE(heard.findings.has_value());
  const modem::DataLinkFindings clean = *heard.findings;
  EXPECT_GE(clean.downBytesPerSecond, 0.97 * 1154.9);
  EXPECT_EQ(clean.farReceived, clean.bytesSent);
  EXPECT_EQ(clean.frames.intact, 15u);
  EXPECT_EQ(clean.rtt.minMs, clean.rtt.maxMs) << "a clean line: every round trip the same";
  EXPECT_FALSE(clean.ctsHeldBack);
}

TEST_F(DataLinkTest, ErrorCorrectionRepeatsCostRoundTripNotFrames) {
  Run("line-noisy");
  ASSERT_TRUE(heard.findings.has_value());
  const modem::DataLinkFindings& f = *heard.findings;
  EXPECT_EQ(f.frames.intact, 15u);
  EXPECT_GT(f.rtt.maxMs, f.rtt.minMs + 100) << "a repeated frame comes a round trip later";
}

// Holds the last `lag` bytes back: the echo comes frames late.
std::function<std::string(std::string_view)> Late(std::size_t lag) {
  auto held = std::make_shared<std::string>();
  return [held, lag](std::string_view echo) {
    held->append(echo);
    if (held->size() <= lag) return std::string();
    std::string out = held->substr(0, held->size() - lag);
    held->erase(0, out.size());
    return out;
  };
}

// A stream frame echoed so late that it comes in the capacity phase is the
// stream's, with its long round trip; the capacity phase counts only its
// own frames and bytes.
TEST_F(DataLinkTest, ALateEchoIsALongRoundTripNotAFrameNeverSent) {
  sim::ServiceOptions service;
  service.echoFault = Late(900);  // three frames of the stream behind
  Run("standard", service);
  ASSERT_TRUE(heard.findings.has_value());
  const modem::DataLinkFindings& f = *heard.findings;
  EXPECT_EQ(f.frames.unexpected, 0u);
  EXPECT_EQ(f.frames.intact, 15u) << "the last three came during the capacity phase";
  EXPECT_GE(f.rtt.maxMs, 3000u);
  EXPECT_GE(f.rtt.medianMs, 3000u) << "every echo three frames behind";
}

// The stream waits for its last frame, which never comes: that silence is
// the stream's. The capacity phase after it keeps its window and waits for
// all of its own frames, so it loses none on a line that loses none.
TEST_F(DataLinkTest, ASilenceBeforeTheCapacityPhaseIsNoStallOfIt) {
  sim::ServiceOptions service;
  service.echoFault = [scan = std::make_shared<modem::FrameScanner>()](std::string_view e) {
    std::string out;
    for (const modem::ScannedFrame& f : scan->Feed(e))
      if (f.seq != 14) out += modem::BuildFrame(f.seq, f.sendMs, f.bytes);
    return out;
  };
  Run("line-9600", service);
  ASSERT_TRUE(heard.findings.has_value());
  const modem::DataLinkFindings& f = *heard.findings;
  EXPECT_EQ(f.frames.lost, 1u);
  ASSERT_GT(f.capacityFrames, 0u);
  EXPECT_EQ(f.capacityLost, 0u);
  EXPECT_EQ(f.capacityDamaged, 0u);
}

TEST_F(DataLinkTest, TheCapacityPhaseCountsOnlyItsOwnBytes) {
  Run("no-flow-2400");
  ASSERT_TRUE(heard.findings.has_value());
  const modem::DataLinkFindings& f = *heard.findings;
  ASSERT_TRUE(f.capacityRan);
  EXPECT_LE(f.downBytesPerSecond, 2400 / 8.0 * 128 / 133) << "no more back than the line carries";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DataLinkLines,
    ::testing::Values(
        LineCase{"standard", modem::OutcomeKind::Passed, "Carries 1 Hz corrections of up to "},
        LineCase{"line-9600", modem::OutcomeKind::Passed, "Carries 1 Hz corrections of up to "},
        LineCase{"line-noisy", modem::OutcomeKind::Passed, "Carries 1 Hz corrections of up to "},
        LineCase{"line-noisy+no-ec", modem::OutcomeKind::Failed, ""},
        LineCase{"no-flow-2400", modem::OutcomeKind::Failed,
                 "Data lost while the port was faster than the line"},
        LineCase{"line-drops+drop-after:20", modem::OutcomeKind::Failed,
                 "The call dropped after "}),
    testsupport::CaseName<LineCase>);

// Far ends that get the data test wrong, each a clear outcome.
struct FarEndCase {
  const char* name;
  bool takesTest;
  std::function<std::string(std::string_view)> fault;
  const char* headlineStart;
};

class DataLinkFarEnds : public DataLinkTest, public ::testing::WithParamInterface<FarEndCase> {};

TEST_P(DataLinkFarEnds, EachGetsAClearOutcomeAndTheCallIsHungUp) {
  const FarEndCase& c = GetParam();
  sim::ServiceOptions service;
  service.takesDataTest = c.takesTest;
  service.echoFault = c.fault;
  const modem::Outcome outcome = Run("standard", service);
  EXPECT_EQ(outcome.kind, modem::OutcomeKind::Failed) << outcome.headline;
  EXPECT_NE(outcome.headline.find(c.headlineStart), std::string::npos) << outcome.headline;
  EXPECT_NE(backend->ClipboardText().find("Data test: "), std::string::npos);
  WithModem([](sim::Modem& m) { EXPECT_FALSE(m.OffHook()); });
}

INSTANTIATE_TEST_SUITE_P(
    FarEnds, DataLinkFarEnds,
    ::testing::Values(
        FarEndCase{"never ready", false, {}, "The far end does not take the data test"},
        FarEndCase{"late", true, Late(900), " frames "},
        FarEndCase{"garbles", true,
                   [n = std::make_shared<std::uint64_t>(0)](std::string_view e) {
                     std::string out(e);
                     for (char& c : out) {
                       if (++*n % 200 == 0) c = static_cast<char>(c ^ 0x10);
                     }
                     return out;
                   },
                   "frames damaged: switch error correction on"},
        FarEndCase{"half", true,
                   [n = std::make_shared<int>(0)](std::string_view e) {
                     return ++*n % 2 == 0 ? std::string() : std::string(e);
                   },
                   ""},
        FarEndCase{"twice", true,
                   [](std::string_view e) { return std::string(e) + std::string(e); }, ""},
        FarEndCase{"floods", true,
                   [](std::string_view e) { return std::string(e) + std::string(2000, 'x'); },
                   "The far end sent "},
        FarEndCase{"wrong sequence", true,
                   [](std::string_view e) {
                     modem::FrameScanner scan;
                     std::string out;
                     for (const modem::ScannedFrame& f : scan.Feed(e))
                       out += modem::BuildFrame(f.seq + 1000, f.sendMs, f.bytes);
                     return out;
                   },
                   ""}),
    testsupport::CaseName<FarEndCase>);

// ---- A stop or a port failure in each phase ----

enum class CutBy { kExit, kSignal, kPortFailure };

struct CutCase {
  const char* name;
  const char* step;  // the phase
  int writes;        // cut as this many bytes' writes of the phase have gone out
  CutBy by;
};

// Cuts the test as the n-th write of its phase goes out: the READY and the
// DONE waits are cut right after their line, the stream and the capacity
// phase midway.
class CutInPhase : public modem::SessionObserver {
 public:
  CutInPhase(const CutCase& c, std::function<void()> cut) : c_(c), cut_(std::move(cut)) {}
  void StepStarted(const std::string& name) override { inPhase_ = name == c_.step; }
  void BytesWritten(const std::string&) override {
    if (!inPhase_ || done || ++writes_ < c_.writes) return;
    done = true;
    cut_();
  }
  void LogLineAdded(const std::string& line) override {
    if (done) linesAfter.push_back(line);
  }
  bool done = false;
  std::vector<std::string> linesAfter;

 private:
  const CutCase& c_;
  std::function<void()> cut_;
  bool inPhase_ = false;
  int writes_ = 0;
};

class DataLinkCutShort : public DataLinkTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(DataLinkCutShort, KeepsTheReportJudgesNothingAndHangsUp) {
  const CutCase& c = GetParam();
  testsupport::FailingPort* port = nullptr;
  AddSimulatedModem("line-9600");
  platform::RegisterDevice(testing_support::kCom1, [this, &port] {
    auto failing = std::make_unique<testsupport::FailingPort>(host.MakeTransport("COM1"));
    port = failing.get();
    return failing;
  });
  registered = true;
  host.With([](sim::Exchange& ex) {
    ex.AddService(sim::Exchange::kDefaultServiceNumber);
    return 0;
  });
  std::optional<classlib::StopSignals> signals;
  if (c.by == CutBy::kSignal) signals.emplace();
  CutInPhase cut(c, [&c, &port] {
    if (c.by == CutBy::kExit) classlib::Application->Terminate();
    if (c.by == CutBy::kSignal) ::raise(SIGTERM);
    if (c.by == CutBy::kPortFailure) port->Fail(121);
  });
  form->Modem.AddObserver(&cut);
  testsupport::ClickItem(*form, "DataLinkTest1");
  form->Modem.RemoveObserver(&cut);
  signals.reset();

  ASSERT_TRUE(cut.done) << "never reached " << c.step;
  const modem::Outcome& outcome = form->Modem.LastOutcome();
  if (c.by == CutBy::kPortFailure) {
    EXPECT_EQ(outcome.kind, modem::OutcomeKind::PortFailure) << outcome.headline;
    EXPECT_EQ(outcome.headline, "Operation failed: 121");
  } else {
    EXPECT_EQ(outcome.kind, modem::OutcomeKind::Stopped) << outcome.headline;
    EXPECT_EQ(outcome.headline, std::string("during ") + c.step);
  }
  // Nothing the test measured after the cut is a finding about the modem.
  for (const std::string& line : cut.linesAfter)
    EXPECT_NE(line.rfind("Data test: ", 0), 0u) << line;
  EXPECT_FALSE(heard.findings.has_value());
  // The log so far is the report: copied after a stop; after a port
  // failure the window keeps it, and it is kept among the past reports.
  ASSERT_FALSE(Log().empty());
  if (c.by == CutBy::kPortFailure) {
    EXPECT_EQ(form->ReportsKept(), 1u);
    // Nothing reaches the modem through a failed port: the call ends with
    // DTR once the port is closed.
    form->Modem.ClosePort();
  } else {
    std::string joined;
    for (const std::string& line : Log()) joined += line + "\r\n";
    EXPECT_EQ(backend->ClipboardText(), joined);
  }
  // A minute later no call is up: the modem was hung up.
  win::Sleep(60000);
  host.With([](sim::Exchange& ex) {
    EXPECT_TRUE(ex.Calls().empty());
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Phases, DataLinkCutShort,
    ::testing::Values(CutCase{"exit_ready_wait", "Data test request", 1, CutBy::kExit},
                      CutCase{"signal_ready_wait", "Data test request", 1, CutBy::kSignal},
                      CutCase{"exit_stream", "Correction stream", 5, CutBy::kExit},
                      CutCase{"signal_stream", "Correction stream", 5, CutBy::kSignal},
                      CutCase{"exit_capacity", "Capacity", 10, CutBy::kExit},
                      CutCase{"signal_capacity", "Capacity", 10, CutBy::kSignal},
                      CutCase{"exit_done_wait", "End of data test", 1, CutBy::kExit},
                      CutCase{"signal_done_wait", "End of data test", 1, CutBy::kSignal},
                      CutCase{"port_fails_in_stream", "Correction stream", 5, CutBy::kPortFailure},
                      CutCase{"port_fails_in_capacity", "Capacity", 10, CutBy::kPortFailure}),
    testsupport::CaseName<CutCase>);

}  // namespace
}  // namespace lineprobe
