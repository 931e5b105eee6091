// The log's message levels, the level menu and the line-change reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/forms/form_fixture.h"
#include "tests/support/menu_click.h"

namespace modem {
namespace {

using classlib::Application;
using testing::FormTest;
using Lines = std::vector<std::string>;

class LogTest : public FormTest {};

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
    form->Modem.ClearLog();
    form->Modem.MessageLevel = c.level;
    form->Modem.Log("always");
    form->Modem.LogAtLeast(1, "at least 1");
    form->Modem.LogBelow(1, "below 1");
    form->Modem.LogAtLeast(3, "at least 3");
    form->Modem.LogAtLeast(4, "at least 4");
    form->Modem.LogBelow(4, "below 4");
    form->Modem.LogAtLeast(4, "");  // separators follow the same phrases
    EXPECT_EQ(Log(), c.expected) << "level " << int{c.level};
  }
}

TEST_F(LogTest, ProgramsWithoutLevelsLogEveryNamedLine) {
  for (Program program : {Program::Answerprobe, Program::Callprobe}) {
    Make(program);
    form->Modem.MessageLevel = 0;  // has no effect there
    form->Modem.LogAtLeast(4, "debug line");
    form->Modem.LogBelow(4, "level choice");
    form->Modem.Log("always");
    EXPECT_EQ(Log(), (Lines{"debug line", "always"}));
  }
}

TEST_F(LogTest, LevelMenuBehavesAsRadioItems) {
  Make(Program::Lineprobe);
  classlib::TMenuItem* file = form->Menu.Add("File1", "File");
  form->AddMessageLevelMenu(*file);
  auto checked = [&] {
    std::string marks;
    for (int i = 0; i < form->MessageLevel1->Count(); ++i) {
      marks += form->MessageLevel1->Items(i)->Checked ? '1' : '0';
    }
    return marks;
  };
  EXPECT_EQ(form->Modem.MessageLevel, 2);
  EXPECT_EQ(checked(), "00100");
  ASSERT_NE(form->Menu.FindByPath("File/Message Level/Debug"), nullptr);
  form->Menu.FindByPath("File/Message Level/Debug")->Click();
  EXPECT_EQ(form->Modem.MessageLevel, 4);
  EXPECT_EQ(checked(), "00001");
  form->Menu.FindByName("Summary")->Click();
  EXPECT_EQ(form->Modem.MessageLevel, 0);
  EXPECT_EQ(checked(), "10000");
  testsupport::ClickItem(*form, "Verbose");
  EXPECT_EQ(form->Modem.MessageLevel, 3);
  EXPECT_EQ(checked(), "00010");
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

class Reports : public FormTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(Reports, FollowTheProgramsGate) {
  const ReportCase& c = GetParam();
  Open(c.program);
  form->Modem.SetLineReports(c.testRunning);
  form->Modem.MessageLevel = c.level;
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
  form->Modem.SetLineReports(true);
  form->Modem.MessageLevel = 2;
  Status(100, win::MS_DSR_ON);
  testsupport::Pump(200);
  EXPECT_EQ(Log(), Lines{});
  form->Modem.MessageLevel = 3;  // from Normal to Verbose in the middle of a test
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

namespace modem::testing {
namespace {

// The log is the session's: the window's box shows it as it grows and is
// cleared, and what the person types into the box comes back to it as
// notes, so the report has them between the session's lines.
TEST_F(FormTest, TheLogBoxShowsTheSessionsLogAndHandsNotesBackToIt) {
  using Lines = std::vector<std::string>;
  Open(Program::Lineprobe);
  form->Modem.Log("Modem detected at 19200");
  EXPECT_EQ(form->Output_Memo.Lines.Lines(), Lines{"Modem detected at 19200"});
  form->Output_Memo.Lines.EditedInBox({"Modem detected at 19200", "Note: bench B"}, {false, true});
  form->Modem.FinishReport();
  const Lines all = {"Modem detected at 19200", "Note: bench B",
                     "Test Finished, results copied to clipboard"};
  EXPECT_EQ(form->Modem.LogLines().Lines(), all);
  EXPECT_FALSE(form->Modem.LogLines().Typed(0));
  EXPECT_TRUE(form->Modem.LogLines().Typed(1));
  EXPECT_EQ(form->Output_Memo.Lines.Lines(), all);
  EXPECT_EQ(backend->ClipboardText(), "Modem detected at 19200\r\nNote: bench B\r\n");
  form->Modem.ClearLog();
  EXPECT_TRUE(form->Output_Memo.Lines.Lines().empty());
}

// Hears each log line as it is added, reading it from the log; a line added
// to a log that is already gone would be read from freed memory here.
class LineRecorder : public SessionObserver {
 public:
  explicit LineRecorder(const Session& session) : session_(session) {}
  void LogLineAdded(const std::string&) override {
    lines.push_back(session_.LogLines().Lines().back());
  }
  std::vector<std::string> lines;

 private:
  const Session& session_;
};

// A line change still waiting for delivery when the window goes is handled
// while the port closes, with the log still there to take its line.
TEST_F(FormTest, LineChangeWaitingWhenTheWindowGoesIsLoggedBeforeTheLogGoes) {
  Open(Program::Answerprobe);
  LineRecorder recorder(form->Modem);
  form->Modem.AddObserver(&recorder);
  device->SetModemStatus(win::MS_CTS_ON);
  win::Sleep(1);  // the event thread now waits for the main thread, which handles nothing
  EXPECT_TRUE(recorder.lines.empty());
  form.reset();
  EXPECT_EQ(recorder.lines, std::vector<std::string>{"CTS line raised"});
}

}  // namespace
}  // namespace modem::testing
