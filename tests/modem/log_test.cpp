// The log's message levels and the line-change reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_device.h"
#include "tests/support/scripted_host.h"

namespace modem {
namespace {

using classlib::Application;
using testsupport::SessionTest;
using Lines = std::vector<std::string>;

class LogTest : public SessionTest {};

TEST_F(LogTest, LevelPhrasesGateLinesInTheTesterOnly) {
  Make(Program::Lineprobe);
  struct Case {
    std::uint8_t level;
    Lines expected;
  };
  const Case cases[] = {
      {0, {"always", "below 1", "below 4"}},
      {1, {"always", "at least 1", "below 4"}},
      {3, {"always", "at least 1", "at least 3", "below 4"}},
      {4, {"always", "at least 1", "at least 3", "at least 4", ""}},
  };
  for (const Case& c : cases) {
    Modem().ClearLog();
    Modem().MessageLevel = c.level;
    Modem().Log("always");
    Modem().LogAtLeast(1, "at least 1");
    Modem().LogBelow(1, "below 1");
    Modem().LogAtLeast(3, "at least 3");
    Modem().LogAtLeast(4, "at least 4");
    Modem().LogBelow(4, "below 4");
    Modem().LogAtLeast(4, "");  // separators follow the same phrases
    EXPECT_EQ(Log(), c.expected) << "level " << int{c.level};
  }
}

TEST_F(LogTest, ProgramsWithoutLevelsLogEveryNamedLine) {
  for (Program program : {Program::Answerprobe, Program::Callprobe}) {
    Make(program);
    Modem().MessageLevel = 0;  // has no effect there
    Modem().LogAtLeast(4, "debug line");
    Modem().LogBelow(4, "level choice");
    Modem().Log("always");
    EXPECT_EQ(Log(), (Lines{"debug line", "always"}));
  }
}

// ---- Line-change reports ----

struct ReportCase {
  const char* name;
  Program program;
  bool testRunning;
  std::uint8_t level;
  bool quitting;
  // After CTS, DSR and CD rise, then RI rises and all fall (the port signals
  // a ring on its rising edge only).
  Lines expected;
};

const Lines kAllRaisedThreeLowered = {"CTS line raised",  "DSR line raised",  "CD line raised",
                                      "Ring line raised", "CTS line lowered", "DSR line lowered",
                                      "CD line lowered"};

const ReportCase kReports[] = {
    {"tester_idle_reports_nothing", Program::Lineprobe, false, 4, false, {}},
    {"tester_summary_reports_nothing", Program::Lineprobe, true, 0, false, {}},
    {"tester_normal_reports_nothing", Program::Lineprobe, true, 2, false, {}},
    {"tester_verbose_dsr_and_cd",
     Program::Lineprobe,
     true,
     3,
     false,
     {"DSR line raised", "CD line raised", "DSR line lowered", "CD line lowered"}},
    {"tester_debug_all_three",
     Program::Lineprobe,
     true,
     4,
     false,
     {"CTS line raised", "DSR line raised", "CD line raised", "CTS line lowered",
      "DSR line lowered", "CD line lowered"}},
    {"tester_quitting_reports_nothing", Program::Lineprobe, true, 4, true, {}},
    {"answer_reports_all_four_always", Program::Answerprobe, false, 0, false,
     kAllRaisedThreeLowered},
    {"dialler_reports_nothing", Program::Callprobe, true, 4, false, {}},
};

class Reports : public SessionTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, FollowTheProgramsGate) {
  const ReportCase& c = GetParam();
  Open(c.program);
  Modem().SetLineReports(c.testRunning);
  Modem().MessageLevel = c.level;
  if (c.quitting) Application->Terminate();
  // One line at a time, so the order of the reports is the order of the changes.
  Status(100, win::MS_CTS_ON);
  Status(200, win::MS_CTS_ON | win::MS_DSR_ON);
  Status(300, win::MS_CTS_ON | win::MS_DSR_ON | win::MS_RLSD_ON);
  Status(400, win::MS_CTS_ON | win::MS_DSR_ON | win::MS_RLSD_ON | win::MS_RING_ON);
  Status(500, win::MS_DSR_ON | win::MS_RLSD_ON | win::MS_RING_ON);
  Status(600, win::MS_RLSD_ON | win::MS_RING_ON);
  Status(700, win::MS_RING_ON);
  Status(800, 0);
  testsupport::Pump(1000);
  EXPECT_EQ(Log(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(LineChanges, Reports, ::testing::ValuesIn(kReports),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LogTest, TesterReportsTheStateWhenHandledAndFollowsLevelChanges) {
  Open(Program::Lineprobe);
  Modem().SetLineReports(true);
  Modem().MessageLevel = 2;
  Status(100, win::MS_DSR_ON);
  testsupport::Pump(200);
  EXPECT_EQ(Log(), Lines{});
  Modem().MessageLevel = 3;  // from Normal to Verbose in the middle of a test
  // The line rises and falls before the handler runs: reported with the state it has then.
  device->SetModemStatus(0);
  device->SetModemStatus(win::MS_DSR_ON);
  device->SetModemStatus(0);
  testsupport::Pump(100);
  ASSERT_FALSE(Log().empty());
  for (const std::string& line : Log()) EXPECT_EQ(line, "DSR line lowered");
}

}  // namespace
}  // namespace modem
