// The Data Link Test in the Modem Tester, on the virtual clock against
// modemsim's lines: each line gives the outcome its figures call for.
#include <gtest/gtest.h>

#include <optional>

#include "modem/data_findings.h"
#include "modem/data_link_test.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/case_name.h"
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
  modem::Outcome Run(const std::string& personality) {
    AddModem(personality);
    host.With([](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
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

}  // namespace
}  // namespace lineprobe
