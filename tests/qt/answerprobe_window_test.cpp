// The Modem Answer window through the Qt back end: the hidden answer options
// driven through their actions, and a normal answer test against the
// simulated exchange that ends with the report on the system clipboard.
// Commands run on the platform's virtual clock, so the test's minutes of
// waits take no real time.
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/answerprobe/fixture.h"
#include "tests/qt/fixture.h"

namespace classlib::qt_test {
namespace {

using Lines = std::vector<std::string>;
const char* const kCom1 = "\\\\.\\COM1";

// QtTest's backend member is made in SetUp, after the clock below.
class AnswerprobeQtTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    form = std::make_unique<answerprobe::TMain_Form>();
    Application->SetMainForm(form.get());
    backend->ShowMainForm(form.get());
  }
  void TearDown() override {
    schedule.Join();
    form->Modem.ClosePort();
    backend->CloseMainForm();
    form.reset();
    if (registered) platform::UnregisterDevice(kCom1);
    QtTest::TearDown();
  }
  QAction* Action(const TMenuItem* item) const { return backend->ActionFor(item); }
  Lines Marks(const std::vector<TMenuItem*>& items) const {
    Lines marks;
    for (const TMenuItem* item : items) {
      marks.push_back(Action(item)->isChecked() ? "x" : "-");
    }
    return marks;
  }
  std::string Shown() const {
    return backend->EditorFor(&form->Output_Memo)->toPlainText().toLatin1().toStdString();
  }

  // First: the clock must be virtual before any platform thread starts.
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;
  answerprobe::testing_support::Schedule schedule;
  std::unique_ptr<answerprobe::TMain_Form> form;
  bool registered = false;
};

// The options are hidden from the user, but their actions exist: the marks
// Qt shows follow the handlers (one delay at a time, the radio item too).
TEST_F(AnswerprobeQtTest, HiddenOptionsKeepTheirMarksInStep) {
  const std::vector<TMenuItem*> delays = {
      form->ModemTakes05secondstoanswerafterring, form->ModemTakes35secondstoanswerafterring,
      form->ModemTakes65secondstoanswerafterring, form->ModemTakes105secondstoanswerafterring,
      form->ModemTakes155secondstoanswerafterring};
  struct Step {
    int chosen;
    Lines marks;
  };
  const Step steps[] = {{3, {"-", "-", "-", "x", "-"}},
                        {2, {"-", "-", "x", "-", "-"}},  // 6.5 s after 10.5 s
                        {3, {"-", "-", "-", "x", "-"}},
                        {3, {"-", "-", "-", "x", "-"}},  // the radio item stays marked
                        {0, {"x", "-", "-", "-", "-"}}};
  for (const Step& step : steps) {
    Action(delays[static_cast<std::size_t>(step.chosen)])->trigger();
    EXPECT_EQ(Marks(delays), step.marks) << "chose " << step.chosen;
  }
  QAction* ring3 = Action(form->ModemanswersonRing3);
  ring3->trigger();
  EXPECT_TRUE(ring3->isChecked());
  ring3->trigger();
  EXPECT_FALSE(ring3->isChecked());
  EXPECT_FALSE(form->ModemanswersonRing3->Checked);
  for (const TMenuItem* item : delays) EXPECT_FALSE(Action(item)->isVisible());
}

TEST_F(AnswerprobeQtTest, ExitAsksTheApplicationToQuit) {
  EXPECT_FALSE(Application->Terminated());
  Action(form->Exit1)->trigger();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(backend->MainWindow()->isVisible());  // until Run has returned
}

// A caller dials in at 5 s and hangs up at 40 s; the window answers from its
// "Normaly" item, logs the call with the line reports delivered through Qt's
// loop, and leaves the report on the system clipboard.
TEST_F(AnswerprobeQtTest, NormalAnswerTestEndsWithTheReportOnTheClipboard) {
  host.With([](sim::Exchange& exchange) {
    exchange.AddModem("COM1", *sim::FindPersonality("standard"), "200");
    exchange.AddModem("CALLER", *sim::FindPersonality("standard"), "100");
    return 0;
  });
  platform::RegisterDevice(kCom1, [this] { return host.MakeTransport("COM1"); });
  registered = true;
  auto caller = [this](auto f) {
    host.With([&f](sim::Exchange& exchange) {
      f(*exchange.FindModem("CALLER"));
      return 0;
    });
  };
  schedule.At(5000, [caller] {
    caller([](sim::Modem& m) {
      m.SetDtr(true);
      m.SetRts(true);
      m.FromComputer("ATDT200\r");
    });
  });
  schedule.At(40000, [caller] { caller([](sim::Modem& m) { m.SetDtr(false); }); });
  QGuiApplication::clipboard()->setText("before");

  Action(form->Normal1)->trigger();

  const Lines& log = form->Output_Memo.Lines.Lines();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
            (Lines{"Detecting modem", "Modem detected at 19200", ""}));
  const Lines inOrder = {"Normal Test",
                         "Modem Reset",
                         "Auto answer setting accepted, expected",
                         "Ring line raised",
                         "Got RING message",
                         "CD line raised",
                         "Got Connect message",
                         "Carrier Detect high after answering, expected.",
                         "Sending Welcome String.",
                         "Modem Hung Up",
                         "Carrier Detect low after hang up, expected.",
                         "Base Test Version 1.00",
                         "Test Finished, results copied to clipboard"};
  auto at = log.begin();
  for (const std::string& line : inOrder) {
    at = std::find(at, log.end(), line);
    ASSERT_NE(at, log.end()) << "missing in order: " << line;
  }
  EXPECT_EQ(log.back(), "Test Finished, results copied to clipboard");
  // The window shows the memo line for line.
  std::string joined;
  for (std::size_t i = 0; i < log.size(); ++i) joined += (i > 0 ? "\n" : "") + log[i];
  EXPECT_EQ(Shown(), joined);
  // The copy was taken before its own closing line.
  const std::string copied = QGuiApplication::clipboard()->text().toLatin1().toStdString();
  std::string expectedCopy;
  for (std::size_t i = 0; i + 1 < log.size(); ++i) expectedCopy += log[i] + "\r\n";
  EXPECT_EQ(copied, expectedCopy);
  EXPECT_FALSE(form->Modem.PortOpen());
  // Hung up at 40 s: NO CARRIER 1.4 s later, then 1 s and 3 s of pauses.
  EXPECT_GT(platform::clock::NowMs(), 45000u);
}

// Ctrl+I, the shortcut on the Wait For Connection menu, opens that menu
// where it stands, so its tests are a key away.
TEST_F(AnswerprobeQtTest, CtrlIOpensTheWaitForConnectionMenu) {
  QMainWindow* window = backend->MainWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QTest::keyClick(backend->EditorFor(&form->Output_Memo), Qt::Key_I, Qt::ControlModifier);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->menuAction(), Action(form->Test1));
  QTest::keyClick(menu, Qt::Key_Escape);
}

}  // namespace
}  // namespace classlib::qt_test
