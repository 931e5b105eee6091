// The Modem Tester window through the Qt back end, against a simulated modem
// on COM1. The commands run on the platform's virtual clock: their waits and
// pauses poll with platform sleeps (a detection pauses a whole second), and
// the Qt events in between are served without waiting on Qt's own time.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/ports.h"
#include "sim/sim_device.h"
#include "tests/qt/fixture.h"
#include "tests/support/temp_folder.h"

namespace classlib::qt_test {
namespace {

const char* const kCom1 = "\\\\.\\COM1";

// QtTest's backend member is made in SetUp, after the clock below.
class LineprobeQtTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    form = std::make_unique<lineprobe::TMain_Form>();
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
  void AddModem(const std::string& personality) {
    const std::optional<sim::Personality> p = sim::FindPersonality(personality);
    ASSERT_TRUE(p.has_value());
    host.With([&p](sim::Exchange& exchange) {
      exchange.AddModem("COM1", *p);
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return host.MakeTransport("COM1"); });
    registered = true;
  }
  QAction* Action(const char* name) { return backend->ActionFor(form->Menu.FindByName(name)); }
  QPlainTextEdit* Editor() const { return backend->EditorFor(&form->Output_Memo); }
  // The window as the person has it: shown and active, keys going to it.
  void Activate() {
    QMainWindow* window = backend->MainWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Editor()->setFocus();
  }
  // A detection whose modem never answers: a pause of 1000 ms, then a wait
  // of 1500 ms for "OK". `during` runs 1200 ms in, inside the wait.
  void DetectWithoutAnswer(const std::function<void()>& during) {
    AddModem("standard");
    host.With([](sim::Exchange& exchange) {
      exchange.FindModem("COM1")->PowerOff();
      return 0;
    });
    TTimer at;
    at.SetInterval(1200);
    at.OnTimer = [&](TObject*) {
      at.SetEnabled(false);
      during();
    };
    Action("N192001")->trigger();
  }
  std::string Shown() const {
    return backend->EditorFor(&form->Output_Memo)->toPlainText().toLatin1().toStdString();
  }

  // First: the clock must be virtual before any platform thread starts.
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;
  std::unique_ptr<lineprobe::TMain_Form> form;
  bool registered = false;
};

TEST_F(LineprobeQtTest, MessageLevelAndPortChoicesMoveTheirMarks) {
  Action("Debug")->trigger();
  Action("COM31")->trigger();
  EXPECT_TRUE(Action("Debug")->isChecked());
  EXPECT_FALSE(Action("Normal")->isChecked());
  EXPECT_TRUE(Action("COM31")->isChecked());
  EXPECT_FALSE(Action("COM11")->isChecked());
}

TEST_F(LineprobeQtTest, DetectionFromTheMenuLogsInTheWindow) {
  AddModem("standard");
  const std::uint64_t start = platform::clock::NowMs();
  Action("N192001")->trigger();
  EXPECT_TRUE(form->Modem.DetectedAt19200);
  EXPECT_EQ(form->Modem.LogLines().Lines(),
            (std::vector<std::string>{"Detecting modem", "Modem detected at 19200"}));
  EXPECT_EQ(Shown(), "Detecting modem\nModem detected at 19200");
  EXPECT_LT(platform::clock::NowMs() - start, 1500u);
}

// Closing the window during a detection ends its wait at the next poll; the
// window stays until the command has run out.
TEST_F(LineprobeQtTest, ClosingTheWindowEndsARunningDetection) {
  AddModem("standard");
  host.With([](sim::Exchange& exchange) {
    exchange.FindModem("COM1")->PowerOff();  // never answers: the wait would be 1500 ms
    return 0;
  });
  TTimer closer;
  closer.SetInterval(1200);  // after the pause that precedes the command
  closer.OnTimer = [&](TObject*) {
    closer.SetEnabled(false);
    backend->MainWindow()->close();
  };
  const std::uint64_t start = platform::clock::NowMs();
  Action("N192001")->trigger();
  EXPECT_LT(platform::clock::NowMs() - start, 1300u);  // not the 1000 + 1500 ms of a time-out
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(form->Modem.DetectedAt19200);
  EXPECT_TRUE(backend->MainWindow()->isVisible());
  EXPECT_FALSE(form->Modem.PortOpen());
}

// One test at a time: during a Rover run the commands that start a test,
// detect or change the port are disabled in the window and choosing one does
// nothing; Exit still ends the run; afterwards they are enabled again.
TEST_F(LineprobeQtTest, TestDetectAndPortCommandsAreDisabledDuringARun) {
  AddModem("standard");
  host.With([](sim::Exchange& exchange) {
    exchange.AddService(sim::Exchange::kDefaultServiceNumber);
    return 0;
  });
  form->Modem.PhoneNumberConfirmed = true;
  const char* const busy[] = {
      "Test1", "SavingSettingsTest1", "N96001", "N192001", "N384001", "COM11", "COM21", "COM101"};
  const char* const free[] = {"Exit1", "N1", "NextelPhone", "Debug"};
  std::vector<std::string> enabledDuring, disabledDuring;
  std::size_t linesBefore = 0;
  TTimer during;
  during.SetInterval(20000);  // in the dial test's connect wait
  during.OnTimer = [&](TObject*) {
    during.SetEnabled(false);
    for (const char* name : busy) {
      if (Action(name)->isEnabled()) enabledDuring.push_back(name);
    }
    for (const char* name : free) {
      if (!Action(name)->isEnabled()) disabledDuring.push_back(name);
    }
    linesBefore = form->Modem.LogLines().Lines().size();
    Action("SavingSettingsTest1")->trigger();
    Action("N192001")->trigger();
    Action("COM21")->trigger();
    Action("Exit1")->trigger();
  };
  during.SetEnabled(true);
  Action("Test1")->trigger();

  EXPECT_EQ(enabledDuring, std::vector<std::string>{});
  EXPECT_EQ(disabledDuring, std::vector<std::string>{});
  // Nothing nested ran: the log was not cleared and the port is still COM1.
  EXPECT_GE(form->Modem.LogLines().Lines().size(), linesBefore);
  EXPECT_TRUE(Action("COM11")->isChecked());
  EXPECT_EQ(form->Modem.PortSettings().Port(), serial::COM1);
  EXPECT_TRUE(Application->Terminated());
  for (const char* name : busy) EXPECT_TRUE(Action(name)->isEnabled()) << name;
}

// Through Qt's own boxes: Choose Device lists the injected devices and saves
// the one chosen for the checked port (the title follows); Save Report
// writes the file named in Qt's file dialog, LF line ends.
TEST_F(LineprobeQtTest, ChooseDeviceAndSaveReportThroughQtsBoxes) {
  const simtest::TempFolder folder("qt_ports");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::unsetenv("MODEMPROBE_COM4");
  form->ListDevices = [] {
    return std::vector<platform::SerialDevice>{{"/dev/ttyUSB0", "", "Maker Modem", false},
                                               {"/dev/ttyACM0", "", "", false}};
  };
  Action("COM41")->trigger();
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    offered = dialog->comboBoxItems();
    dialog->setTextValue(offered.value(0));
    dialog->accept();
  });
  Action("ChooseDevice1")->trigger();  // the box opens and the call returns
  EXPECT_TRUE(ServeUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(offered, (QStringList{"/dev/ttyUSB0  Maker Modem", "/dev/ttyACM0"}));
  EXPECT_EQ(platform::PortMapping(4).device, "/dev/ttyUSB0");
  EXPECT_NE(backend->MainWindow()->windowTitle().indexOf("COM4 (/dev/ttyUSB0)"), -1);

  form->Modem.Log("Modem detected at 19200");
  const std::string path = dir + "/report.txt";
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Action("SaveReport1")->trigger();
  EXPECT_TRUE(ServeUntil([&] { return std::filesystem::exists(path); }));
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Port: COM4 = /dev/ttyUSB0 (settings)\n\nModem detected at 19200\n"),
            std::string::npos)
      << text;
  ::unsetenv("XDG_CONFIG_HOME");
}

// From the keyboard alone, as the README says: F10 highlights File on the
// bar (it has no mnemonic) without opening it, Down opens it, R chooses
// Save Report..., and a name typed into the file box saves the log.
TEST_F(LineprobeQtTest, F10FileSaveReportFromTheKeyboard) {
  const simtest::TempFolder folder("qt_keys");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  const std::string path = dir + "/keys.txt";
  form->Modem.Log("Modem detected at 19200");
  Activate();
  QTest::keyClick(Editor(), Qt::Key_F10);
  QMenuBar* bar = backend->MainWindow()->menuBar();
  EXPECT_EQ(bar->activeAction(), Action("File1"));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(bar, Qt::Key_Down);
  auto* file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->menuAction(), Action("File1"));
  QTest::keyClick(file, Qt::Key_R);
  ASSERT_TRUE(ServeUntil([] { return QApplication::activeModalWidget() != nullptr; }));
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(name, nullptr);
  // The folder as if browsed to; the name typed over the one suggested.
  dialog->setDirectory(QString::fromStdString(dir));
  name->selectAll();
  QTest::keyClicks(name, "keys.txt");
  QTest::keyClick(name, Qt::Key_Return);
  ASSERT_TRUE(ServeUntil([&] { return std::filesystem::exists(path); }, 3000));
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\n\nModem detected at 19200\n"), std::string::npos) << text;
}

// Alt pressed and released alone highlights the bar's first menu too, on
// any style, and opens nothing; the arrows then move along the bar (Left
// from File: Help); Alt again leaves the bar.
TEST_F(LineprobeQtTest, ALoneAltHighlightsTheMenuBar) {
  Activate();
  QTest::keyPress(Editor(), Qt::Key_Alt);
  QTest::keyRelease(Editor(), Qt::Key_Alt, Qt::AltModifier);
  QMenuBar* bar = backend->MainWindow()->menuBar();
  EXPECT_EQ(bar->activeAction(), Action("File1"));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(bar->activeAction(), Action("Help1"));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  QTest::keyClick(bar, Qt::Key_Escape);
  EXPECT_EQ(bar->activeAction(), nullptr);
}

// Alt+X during a wait ends the run within a second.
TEST_F(LineprobeQtTest, AltXDuringAWaitEndsTheRunWithinASecond) {
  Activate();
  std::uint64_t pressed = 0;
  DetectWithoutAnswer([&] {
    pressed = platform::clock::NowMs();
    QTest::keyClick(Editor(), Qt::Key_X, Qt::AltModifier);
  });
  ASSERT_GT(pressed, 0u);
  EXPECT_LT(platform::clock::NowMs() - pressed, 1000u);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_FALSE(form->Modem.DetectedAt19200);
}

// Esc during the Rover test's dial ends it as Exit does and keeps the
// window: open, idle, "■ Stopped" in its title and status bar, the log cut
// where the stop took effect kept as the report, and Stop disabled again.
TEST_F(LineprobeQtTest, EscDuringARoverDialStopsTheTestAndKeepsTheWindow) {
  AddModem("standard");
  host.With([](sim::Exchange& exchange) {
    exchange.AddService(sim::Exchange::kDefaultServiceNumber);
    return 0;
  });
  form->Modem.PhoneNumberConfirmed = true;
  Activate();
  bool stopEnabledDuring = false;
  TTimer during;
  during.SetInterval(20000);  // in the dial test's connect wait
  during.OnTimer = [&](TObject*) {
    during.SetEnabled(false);
    stopEnabledDuring = Action("Stop1")->isEnabled();
    QTest::keyClick(Editor(), Qt::Key_Escape);
  };
  during.SetEnabled(true);
  Action("Test1")->trigger();

  EXPECT_TRUE(stopEnabledDuring);
  EXPECT_FALSE(Application->Terminated());
  QMainWindow* window = backend->MainWindow();
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(form->Modem.TestActive());
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Stopped);
  EXPECT_NE(window->windowTitle().indexOf(QString::fromUtf8("\u25a0 Stopped")), -1)
      << window->windowTitle().toStdString();
  const auto labels = window->statusBar()->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
    return label->text().contains(QString::fromUtf8("\u25a0 Stopped"));
  }));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), form->Modem.LogLines().Text());
  EXPECT_NE(form->Modem.LogLines().Text(), "");
  EXPECT_FALSE(Action("Stop1")->isEnabled());
  EXPECT_TRUE(Action("Test1")->isEnabled());
}

// A note typed while a test runs becomes a line of its own, and the test's
// next line starts on a new line, also when it comes in the middle of the
// note.
TEST_F(LineprobeQtTest, ANoteTypedDuringATestIsALineOfItsOwn) {
  Activate();
  DetectWithoutAnswer([&] {
    Editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(Editor(), "TYPED ");
    form->Modem.Log("Control RTS 1");
    QTest::keyClicks(Editor(), "NOTE");
  });
  const std::vector<std::string> lines = form->Modem.LogLines().Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"Detecting modem", "TYPED NOTE", "Control RTS 1"}));
  // The session's log has the note as the person's, between its own lines.
  EXPECT_FALSE(form->Modem.LogLines().Typed(0));
  EXPECT_TRUE(form->Modem.LogLines().Typed(1));
  EXPECT_FALSE(form->Modem.LogLines().Typed(2));
  EXPECT_EQ(Shown().rfind("Detecting modem\nTYPED NOTE\nControl RTS 1\n", 0), 0u) << Shown();
}

// About opened during a test is a box of the window that leaves the test
// running: the detection ends on time with the box still open.
TEST_F(LineprobeQtTest, AboutDuringATestLeavesItRunning) {
  // Were the box modal in the wait, this would close it, and too early.
  QTimer::singleShot(2000, backend->MainWindow(), [] {
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  const std::uint64_t start = platform::clock::NowMs();
  DetectWithoutAnswer([&] { Action("About1")->trigger(); });
  EXPECT_LT(platform::clock::NowMs() - start, 3000u);
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), "About Modem Tester");
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  box->accept();
  EXPECT_TRUE(ServeUntil([] { return QApplication::activeModalWidget() == nullptr; }));
}

// A refused address keeps Choose Device open with the text and the reason.
TEST_F(LineprobeQtTest, ChooseDeviceKeepsARefusedTextWithItsReason) {
  const simtest::TempFolder folder("qt_refused");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  ::unsetenv("MODEMPROBE_COM4");
  form->ListDevices = [] { return std::vector<platform::SerialDevice>{}; };
  Action("COM41")->trigger();
  Action("ChooseDevice1")->trigger();
  auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
  ASSERT_NE(dialog, nullptr);
  const QString prompt = dialog->labelText();
  dialog->setTextValue("/etc/passwd");
  dialog->accept();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->textValue(), "/etc/passwd");
  EXPECT_TRUE(dialog->labelText().startsWith(prompt + "\n\n")) << dialog->labelText().toStdString();
  EXPECT_GT(dialog->labelText().size(), prompt.size() + 2);
  dialog->setTextValue("/dev/ttyACM0");
  dialog->accept();
  EXPECT_TRUE(ServeUntil([] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(platform::PortMapping(4).device, "/dev/ttyACM0");
  ::unsetenv("XDG_CONFIG_HOME");
}

// The longest status of each program shows whole at the window's size as
// designed (on two lines, or a line a side, where one is too short); in a
// narrow window it loses its middle, and the time left stays in view.
TEST_F(LineprobeQtTest, TheLongestStatusOfEachProgramFitsAndANarrowWindowKeepsTheTimeLeft) {
  const char* const kLongest[] = {
      "Rover Test \u2013 Dial with DTR low and DTR ignored \u2013 Waiting for CONNECT \u2013 60 "
      "s left",
      "Base service \u2013 12 calls served, 0 failed \u2013 Waiting for the caller to hang up "
      "\u2013 Waiting for NO CARRIER \u2013 600 s left",
      "Dial \u2013 Dialing \u2013 Waiting for CONNECT \u2013 60 s left",
      "Rover: Rover Test \u2013 Dial with DTR low and DTR ignored \u2013 Waiting for CONNECT "
      "\u2013 60 s left \u2502 Base: COM2 \u2013 Base service \u2013 12 calls served, 0 failed "
      "\u2013 Waiting for call 13 \u2013 Waiting for RING \u2013 600 s left",
  };
  QMainWindow* window = backend->MainWindow();
  const auto* status = window->statusBar()->findChild<QLabel*>("panel1");
  ASSERT_NE(status, nullptr);
  const auto show = [&](const std::string& text) {
    form->StatusBar.Panels = {form->PortText(), text};
    form->StatusBar.Changed();
    QCoreApplication::processEvents();
  };
  const QString ellipsis = QString::fromUtf8("\u2026");
  for (const char* longest : kLongest) {
    show(longest);
    const QString shown = status->text();
    EXPECT_FALSE(shown.contains(ellipsis)) << shown.toStdString();
    // The lines put back together are the whole status.
    QString whole = shown;
    whole.replace(QString::fromUtf8("\n\u2013 "), QString::fromUtf8(" \u2013 "));
    whole.replace(QLatin1Char('\n'), QString::fromUtf8(" \u2502 "));
    EXPECT_EQ(whole.toStdString(), longest);
    for (const QString& line : shown.split(QLatin1Char('\n')))
      EXPECT_LE(status->fontMetrics().horizontalAdvance(line), status->contentsRect().width())
          << line.toStdString();
  }
  window->resize(320, window->height());
  QCoreApplication::processEvents();
  int elided = 0;
  for (const char* longest : kLongest) {
    show(longest);
    const QString shown = status->text();
    if (shown.contains(ellipsis)) ++elided;
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" s left"))) << shown.toStdString();
    if (shown.toStdString() != longest) {
      EXPECT_EQ(status->toolTip().toStdString(), longest);
    }
    for (const QString& line : shown.split(QLatin1Char('\n')))
      EXPECT_LE(status->fontMetrics().horizontalAdvance(line), status->contentsRect().width())
          << line.toStdString();
  }
  EXPECT_GE(elided, 1);  // the serving base's, at least, lost its middle
}

// The window shrinks no further than its status bar's lights, and has the
// program's icon though no icon theme holds it.
TEST_F(LineprobeQtTest, TheWindowKeepsItsStatusBarWholeAndHasItsIcon) {
  QMainWindow* window = backend->MainWindow();
  window->resize(10, 10);
  QCoreApplication::processEvents();
  const QWidget* bar = window->statusBar();
  for (const char* name : {"DTR", "RTS", "CTS", "DSR", "CD", "RI"}) {
    const auto* light = bar->findChild<QLabel*>(name);
    ASSERT_NE(light, nullptr) << name;
    EXPECT_GE(light->width(), light->sizeHint().width()) << name;
    EXPECT_LE(light->mapTo(window, QPoint(light->width(), 0)).x(), window->width()) << name;
  }
  EXPECT_FALSE(window->windowIcon().pixmap(QSize(32, 32)).isNull());
}

}  // namespace
}  // namespace classlib::qt_test
