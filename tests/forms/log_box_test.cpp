// What the window adds to the session's log: the Message Level menu, the log
// box that shows the log and hands the person's notes back, and a line
// change still waiting as the window goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/forms/form_fixture.h"
#include "tests/support/menu_click.h"

namespace modem::testing {
namespace {

class LogTest : public FormTest {};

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
