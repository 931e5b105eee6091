// The modem's own words against the simulated modem: a terminal exchange and
// Query Modem, in the port trace, the log (the terminal's lines as the
// person's), the report header and the kept past reports, which a new window
// lists after a restart.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "forms/past_reports.h"
#include "modem/modem_query.h"
#include "modem/saved_report.h"
#include "platform/ports.h"
#include "tests/forms/form_fixture.h"
#include "tests/support/recording_observer.h"
#include "tests/support/temp_folder.h"

namespace modem::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ModemWordsTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
    if (const char* before = std::getenv("XDG_DATA_HOME")) dataHomeBefore = before;
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("MODEMPROBE_TRACE", (dir / "trace.txt").c_str(), 1);
    UseSim("standard");
    MakeWindow();
  }
  void TearDown() override {
    ::unsetenv("MODEMPROBE_TRACE");
    ::unsetenv("XDG_CONFIG_HOME");
    FormTest::TearDown();
    // Back to the folder every test of the build uses.
    if (dataHomeBefore.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", dataHomeBefore.c_str(), 1);
    }
  }
  // A window on COM2 with the Port menu and Past Reports, as the programs have.
  void MakeWindow() {
    Make(Program::Lineprobe);
    form->AddPortMenu(form->Menu);
    form->AddDetectMenu(form->Menu);
    AddPastReports(*form, form->Menu);
    form->ChoosePort(2);
  }
  fs::path dir;
  simtest::TempFolder folder_{"modem_words"};
  std::string dataHomeBefore;
};

TEST_F(ModemWordsTest, TerminalSendsThroughTheSessionAndShowsTheRawReply) {
  testsupport::RecordingObserver heard;
  form->Modem.AddObserver(&heard);
  backend->TerminalCommands = {"ATI3", "AT&V"};
  testsupport::ClickItem(*form, "Terminal1");
  form->Modem.RemoveObserver(&heard);

  ASSERT_EQ(backend->TerminalShown.size(), 2u);
  // The bytes as they came, a line at a time, each CR and LF shown.
  EXPECT_EQ(backend->TerminalShown[0],
            "> ATI3\n< \\r\\n\n< SIM-33600 data/fax modem\\r\\n\n< \\r\\n\n< OK\\r\\n\n");
  EXPECT_EQ(backend->TerminalShown[1], "> AT&V\n< \\r\\n\n< ERROR\\r\\n\n");
  // Written and waited for through the session: observers (the timeline)
  // hear it, and the port's trace has the bytes.
  EXPECT_EQ(heard.Only("wait ATI3"), std::vector<std::string>{"wait ATI3 -> OK 3000ms"});
  const std::string trace = ReadFile(dir / "trace.txt");
  EXPECT_TRUE(Has(trace, "> 41 54 49 33 0D 0A  |ATI3..|")) << trace;
  EXPECT_TRUE(Has(trace, "|/fax modem....OK|")) << trace;
  // In the log as the person's lines, not the program's.
  const classlib::TStrings& log = form->Modem.LogLines();
  ASSERT_EQ(log.Count(), 8);
  EXPECT_EQ(log[0], "> ATI3");
  EXPECT_EQ(log[2], "< SIM-33600 data/fax modem\\r\\n");
  for (int i = 0; i < log.Count(); ++i) EXPECT_TRUE(log.Typed(i)) << log[i];
  // A terminal exchange is no test: nothing kept, the port closed again.
  EXPECT_TRUE(forms::ListPastReports(platform::PastReportsFolder()).empty());
  EXPECT_FALSE(form->Modem.PortOpen());
}

// The terminal of a back end without a pane of its own (the Win32 window):
// the choice box again after each command, the reply above the prompt, the
// earlier commands offered.
TEST_F(ModemWordsTest, TerminalInTheChoiceBoxShowsTheReplyAndOffersTheLastCommand) {
  backend->InputAnswers = {{true, "ATI3"}, {true, "ATI0"}};  // then Cancel
  std::vector<std::string> sent;
  backend->classlib::Backend::OpenTerminalBox("Terminal", [&sent](const std::string& command) {
    sent.push_back(command);
    return "> " + command + "\n< OK\\r\\n\n";
  });
  EXPECT_EQ(sent, (std::vector<std::string>{"ATI3", "ATI0"}));
  ASSERT_EQ(backend->InputBoxes.size(), 3u);
  EXPECT_EQ(backend->InputBoxes[0].text, "AT command:");
  EXPECT_EQ(backend->InputBoxes[1].text, "> ATI3\n< OK\\r\\n\n\nAT command:");
  EXPECT_EQ(backend->InputBoxes[2].value, "ATI0");
}

TEST_F(ModemWordsTest, QueryModemListsAnswersAndRefusalsInTheHeader) {
  testsupport::ClickItem(*form, "QueryModem1");
  const Outcome& outcome = form->Modem.LastOutcome();
  EXPECT_EQ(outcome.kind, OutcomeKind::Passed);
  EXPECT_EQ(outcome.headline, "Modem queried: 8 of 12 queries answered, 4 refused");
  const std::vector<QueryAnswer>& query = form->Modem.ModemQuery();
  ASSERT_EQ(query.size(), QueryCommands().size());
  EXPECT_EQ(query[3].command, "ATI3");
  EXPECT_EQ(query[3].reply, "SIM-33600 data/fax modem");
  EXPECT_EQ(query[8].how, QueryAnswer::How::Refused);  // AT&V
  EXPECT_EQ(form->Modem.ModemIdentity(), "SIM-33600 data/fax modem");
  const std::vector<std::string> log = Log();
  EXPECT_NE(std::find(log.begin(), log.end(), "ATI3: SIM-33600 data/fax modem"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "AT+GMI: refused (ERROR)"), log.end());

  const std::string report = ReportText(form->Header(0), form->SavedReportLines());
  EXPECT_TRUE(Has(report, "Query: ATI3 = SIM-33600 data/fax modem\n")) << report;
  EXPECT_TRUE(Has(report, "Query: AT&V (refused)\n")) << report;
  EXPECT_TRUE(Has(ReadFile(dir / "trace.txt"), "|AT+GMR..|")) << "every query goes to the port";
}

TEST_F(ModemWordsTest, PastReportsListTheLastTestAfterARestart) {
  testsupport::ClickItem(*form, "QueryModem1");
  // A test that ends without copying its report is kept too, marked so.
  form->Modem.RunTest("Rover Test", [] { return Outcome::Failed("Dial test failed"); });
  // The program ends and starts again with the same data folder.
  form.reset();
  classlib::Application->Reset();
  classlib::Application->SetBackend(backend);
  classlib::Application->Initialize();
  MakeWindow();

  const std::vector<forms::PastReport> kept = forms::ListPastReports(platform::PastReportsFolder());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(Has(kept[0].title, "lineprobe  Rover Test  COM2  ✘ Failed – Dial test failed"))
      << kept[0].title;
  EXPECT_TRUE(Has(kept[0].title, "(not copied)")) << kept[0].title;
  EXPECT_TRUE(Has(kept[1].title, "lineprobe  Query Modem  COM2  ✔ Passed")) << kept[1].title;
  EXPECT_FALSE(Has(kept[1].title, "(not copied)")) << kept[1].title;
  const std::string queried = ReadFile(kept[1].path);
  EXPECT_TRUE(Has(queried, "Modem: SIM-33600 data/fax modem\n")) << queried;
  EXPECT_TRUE(Has(queried, "Query: ATI3 = SIM-33600 data/fax modem\n")) << queried;

  // Past Reports offers the newest first, and opens the one chosen.
  backend->InputAnswers.push_back({true, kept[1].title});
  backend->MessageBoxAnswers.push_back(classlib::IDNO);
  testsupport::ClickItem(*form, "PastReports1");
  ASSERT_FALSE(backend->InputBoxes.empty());
  EXPECT_EQ(backend->InputBoxes.back().value, kept[0].title);
  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_EQ(backend->MessageBoxes.back().caption, "Past Report");
  EXPECT_TRUE(Has(backend->MessageBoxes.back().text, queried)) << backend->MessageBoxes.back().text;
}

TEST_F(ModemWordsTest, KeepingCanBeSwitchedOffInTheSettings) {
  fs::create_directories(dir / "config" / "modemprobe");
  std::ofstream(dir / "config" / "modemprobe" / "modemprobe.conf") << "[reports]\nkeep=false\n";
  testsupport::ClickItem(*form, "QueryModem1");
  EXPECT_EQ(form->Modem.LastOutcome().kind, OutcomeKind::Passed);
  EXPECT_TRUE(forms::ListPastReports(platform::PastReportsFolder()).empty());
  testsupport::ClickItem(*form, "PastReports1");
  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_TRUE(Has(backend->MessageBoxes.back().text, "Past reports are not kept"));
}

}  // namespace
}  // namespace modem::testing
