// The Modem Dial window through the Qt back end: the phone number asked in
// Qt's input dialog, and a dial from the "D&ial" command against a simulated
// modem calling the simulated answering service. The dial runs on the
// platform's virtual clock: its seconds of waits and pauses take no real time.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "callprobe/callprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/qt/fixture.h"

namespace classlib::qt_test {
namespace {

using Lines = std::vector<std::string>;
const char* const kCom1 = "\\\\.\\COM1";

std::string Joined(const Lines& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
  return text;
}

// QtTest's backend member is made in SetUp, after the clock below.
class CallprobeQtTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    form = std::make_unique<callprobe::TMain_Form>();
    Application->SetMainForm(form.get());
    backend->ShowMainForm(form.get());
  }
  void TearDown() override {
    form->Modem.ClosePort();
    backend->CloseMainForm();
    form.reset();
    if (registered) platform::UnregisterDevice(kCom1);
    QtTest::TearDown();
  }
  /// A standard simulated modem on COM1 and the answering service at the
  /// default number.
  void UseSim(sim::ServiceOptions service = {}) {
    host.With([&service](sim::Exchange& exchange) {
      exchange.AddService(sim::Exchange::kDefaultServiceNumber, service);
      exchange.AddModem("COM1", *sim::FindPersonality("standard"), "100");
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return host.MakeTransport("COM1"); });
    registered = true;
  }
  QAction* Action(const TMenuItem* item) const { return backend->ActionFor(item); }
  std::string Shown() const {
    return backend->EditorFor(&form->Output_Memo)->toPlainText().toLatin1().toStdString();
  }

  // First: the clock must be virtual before any platform thread starts.
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;
  std::unique_ptr<callprobe::TMain_Form> form;
  bool registered = false;
};

TEST_F(CallprobeQtTest, NextelPhoneAndExitThroughTheirActions) {
  QAction* nextel = Action(form->N3);
  nextel->trigger();
  EXPECT_TRUE(nextel->isChecked());
  EXPECT_TRUE(form->N3->Checked);
  nextel->trigger();
  EXPECT_FALSE(nextel->isChecked());
  EXPECT_FALSE(Application->Terminated());
  Action(form->Exit1)->trigger();
  EXPECT_TRUE(Application->Terminated());
}

// "Phone Number" opens Qt's input dialog with the current number; what is
// accepted there is dialled, and Cancel keeps the number.
TEST_F(CallprobeQtTest, PhoneNumberFromQtsInputDialog) {
  struct Answer {
    bool accept;
    const char* typed;
    const char* number;  // PhoneNumber afterwards
  };
  const Answer answers[] = {{true, "200", "200"}, {false, "999", "200"}, {true, "", ""}};
  for (const Answer& answer : answers) {
    std::string caption, prompt, offered;
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      seen = true;
      caption = dialog->windowTitle().toStdString();
      prompt = dialog->labelText().toStdString();
      offered = dialog->textValue().toStdString();
      dialog->setTextValue(QString::fromLatin1(answer.typed));
      if (answer.accept) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    const std::string before = form->Modem.PhoneNumber;
    Action(form->N1)->trigger();
    ASSERT_TRUE(seen) << answer.typed;
    EXPECT_EQ(caption, "Enter Phone Number");
    EXPECT_EQ(prompt, "Phone Number");
    EXPECT_EQ(offered, before);
    EXPECT_EQ(form->Modem.PhoneNumber, answer.number);
  }
}

// The first dial of a run, from the Ctrl+I command: the detection at 19200,
// the call, "Welcome" from the service, the hang-up and the version line, in
// the window's log box; the clipboard is left alone.
TEST_F(CallprobeQtTest, DialFromTheMenuLogsTheCallInTheWindow) {
  UseSim();
  QGuiApplication::clipboard()->setText("before");
  QAction* dial = Action(form->Test1);
  EXPECT_EQ(dial->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
  const std::uint64_t start = platform::clock::NowMs();
  dial->trigger();
  const Lines expected = {"Detecting modem",
                          "Modem detected at 19200",
                          "Initing Phone",
                          "Dialing 15555550100",
                          "Carrier Detect low before calling, expected.",
                          "Dialed and Connected",
                          "Carrier Detect high after calling, expected",
                          "Got Welcome message from server",
                          "Hang up, takes upto 15 seconds",
                          "Did return to command mode",
                          "Phone hung up, without reply. This is not a problem",
                          "Dialer Version 1.00"};
  EXPECT_EQ(form->Output_Memo.Lines.Lines(), expected);
  EXPECT_EQ(Shown(), Joined(expected));
  EXPECT_TRUE(form->Modem.PortOpen());  // left open for the next dial
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_GT(platform::clock::NowMs() - start, 5000u);  // the dial's pauses, on the virtual clock
}

// The status bar during a dial: the wait's countdown in whole seconds, the
// lights as the lines move, the title's state; and during the sleeps that
// handle no messages the window still paints while no timer or menu
// handler runs.
TEST_F(CallprobeQtTest, StatusBarCountsDownFollowsTheLinesAndPaintsInDeafSleeps) {
  UseSim();
  QMainWindow* window = backend->MainWindow();
  ASSERT_NE(window, nullptr);
  auto label = [window](const char* name) {
    const QLabel* found = window->statusBar()->findChild<QLabel*>(QString::fromLatin1(name));
    return found == nullptr ? std::string("(none)") : found->text().toStdString();
  };
  EXPECT_EQ(label("panel1"), "Idle");
  EXPECT_EQ(label("DTR"), "\u00B7 DTR");  // not known before the port opens

  struct Counter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  window->installEventFilter(&counter);
  int ticks = 0;
  Lines samples;
  TTimer sampler;
  sampler.SetInterval(1000);
  sampler.OnTimer = [&](TObject*) {
    ++ticks;
    samples.push_back(label("panel1") + " | " + label("DTR") + " " + label("CD"));
  };
  // Counts at the start and end of each deaf sleep.
  struct Deaf : modem::SessionObserver {
    const Counter* counter = nullptr;
    const int* ticks = nullptr;
    std::vector<std::pair<int, int>> atStart, atEnd;
    bool inDeaf = false;
    void PauseStarted(unsigned, bool handlesMessages) override {
      inDeaf = !handlesMessages;
      if (inDeaf) atStart.emplace_back(counter->paints, *ticks);
    }
    void PauseEnded() override {
      if (inDeaf) atEnd.emplace_back(counter->paints, *ticks);
      inDeaf = false;
    }
  } deaf;
  deaf.counter = &counter;
  deaf.ticks = &ticks;
  form->Modem.AddObserver(&deaf);
  sampler.SetEnabled(true);
  Action(form->Test1)->trigger();
  sampler.SetEnabled(false);
  form->Modem.RemoveObserver(&deaf);
  window->removeEventFilter(&counter);

  // The dial wait counts down a second per second, with DTR on and CD off.
  std::vector<int> left;
  const std::string dialing = "Dial \u2013 Waiting for CONNECT \u2013 ";
  for (const std::string& sample : samples) {
    if (sample.rfind(dialing, 0) != 0) continue;
    left.push_back(std::stoi(sample.substr(dialing.size())));
    EXPECT_NE(sample.find("s left | \u25CF DTR \u25CB CD"), std::string::npos) << sample;
  }
  ASSERT_GE(left.size(), 2u) << ::testing::PrintToString(samples);
  for (std::size_t i = 1; i < left.size(); ++i) EXPECT_EQ(left[i], left[i - 1] - 1);
  // Connected: the connect pause and the hang-up's guard time show CD on.
  EXPECT_NE(std::find_if(samples.begin(), samples.end(),
                         [](const std::string& s) {
                           return s.find("\u25CF DTR \u25CF CD") != std::string::npos;
                         }),
            samples.end())
      << ::testing::PrintToString(samples);
  // Two deaf sleeps (the connect pause, the guard time): painted, never ticked.
  ASSERT_EQ(deaf.atStart.size(), 2u);
  ASSERT_EQ(deaf.atEnd.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_GT(deaf.atEnd[i].first, deaf.atStart[i].first) << i;
    EXPECT_EQ(deaf.atEnd[i].second, deaf.atStart[i].second) << i;
  }
  // After the dial, how it came out; the port stays open for the next dial.
  const std::string outcome =
      "\u2714 Passed \u2013 Connected and got Welcome \u2013 port still open";
  EXPECT_EQ(label("panel1"), outcome);
  // In the colour of a pass, besides its symbol.
  EXPECT_NE(window->statusBar()
                ->findChild<QLabel*>(QStringLiteral("panel1"))
                ->styleSheet()
                .toStdString()
                .find("#1a7f37"),
            std::string::npos);
  // The title bar of the window as designed holds the caption and the
  // outcome's word; the port goes first. A window wide enough shows it all.
  const int designed = window->width();
  EXPECT_EQ(window->windowTitle().toStdString(), "Modem Dial \u2013 \u2714 Passed");
  window->resize(2000, window->height());
  EXPECT_EQ(window->windowTitle().toStdString(),
            "Modem Dial \u2013 COM1 (simulated modem) \u2013 " + outcome);
  window->resize(designed, window->height());
}

// A second dial opens the port again and dials without a new detection; the
// box shows only the second dial, as the memo was cleared.
TEST_F(CallprobeQtTest, SecondDialReplacesTheLogWithoutDetecting) {
  sim::ServiceOptions late;
  late.greetingDelayMs = 6000;  // after the 5 s pause of the connect wait
  UseSim(late);
  Action(form->Test1)->trigger();
  Action(form->Test1)->trigger();
  const Lines& log = form->Output_Memo.Lines.Lines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "Initing Phone");
  const Lines expected = {"Dialed and Connected", "Carrier Detect high after calling, expected",
                          "Did not get Welcome message from server",
                          "Hang up, takes upto 15 seconds"};
  EXPECT_NE(std::search(log.begin(), log.end(), expected.begin(), expected.end()), log.end());
  EXPECT_EQ(log.back(), "Dialer Version 1.00");
  EXPECT_EQ(Shown(), Joined(log));
}

TEST_F(CallprobeQtTest, NoModemStopsAfterTheDetection) {
  UseSim();
  host.With([](sim::Exchange& exchange) {
    exchange.FindModem("COM1")->PowerOff();
    return 0;
  });
  Action(form->Test1)->trigger();
  const Lines expected = {"Detecting modem", "Modem NOT detected at 19200, Try again", "",
                          "No Modem detected stopping test"};
  EXPECT_EQ(form->Output_Memo.Lines.Lines(), expected);
  EXPECT_EQ(Shown(), Joined(expected));
}

// Modem Dial's Exit has no shortcut; the README's path reaches it: F10
// highlights File on the bar (nothing opens yet), Down opens it, X chooses
// Exit.
TEST_F(CallprobeQtTest, F10DownXChoosesExit) {
  QMainWindow* window = backend->MainWindow();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  QWidget* editor = backend->EditorFor(&form->Output_Memo);
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_F10);
  QMenuBar* bar = window->menuBar();
  EXPECT_EQ(bar->activeAction(), Action(form->File1));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(bar, Qt::Key_Down);
  auto* file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->menuAction(), Action(form->File1));
  QTest::keyClick(file, Qt::Key_X);
  EXPECT_TRUE(Application->Terminated());
}

}  // namespace
}  // namespace classlib::qt_test
