// The Modem Tester window through the Qt back end, against a simulated modem
// on COM1. The commands run on the platform's virtual clock: their waits and
// pauses poll with platform sleeps (a detection pauses a whole second), and
// the Qt events in between are served without waiting on Qt's own time.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lineprobe/LineprobeMain.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/ports.h"
#include "sim/sim_device.h"
#include "tests/qt/fixture.h"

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
    form->Modem.ComPort->Close();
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
  EXPECT_EQ(form->Output_Memo.Lines.Lines(),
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
  EXPECT_FALSE(form->Modem.ComPort->Connected());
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
    linesBefore = form->Output_Memo.Lines.Lines().size();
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
  EXPECT_GE(form->Output_Memo.Lines.Lines().size(), linesBefore);
  EXPECT_TRUE(Action("COM11")->isChecked());
  EXPECT_EQ(form->Modem.ComPort->Port(), serial::COM1);
  EXPECT_TRUE(Application->Terminated());
  for (const char* name : busy) EXPECT_TRUE(Action(name)->isEnabled()) << name;
}

// Through Qt's own boxes: Choose Device lists the injected devices and saves
// the one chosen for the checked port (the title follows); Save Report
// writes the file named in Qt's file dialog, LF line ends.
TEST_F(LineprobeQtTest, ChooseDeviceAndSaveReportThroughQtsBoxes) {
  std::string dir = ::testing::TempDir() + "qt_ports_XXXXXX";
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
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
  Action("ChooseDevice1")->trigger();
  EXPECT_EQ(offered, (QStringList{"/dev/ttyUSB0  Maker Modem", "/dev/ttyACM0"}));
  EXPECT_EQ(platform::PortMapping(4).device, "/dev/ttyUSB0");
  EXPECT_NE(backend->MainWindow()->windowTitle().indexOf("COM4 (/dev/ttyUSB0)"), -1);

  form->Output_Memo.Lines.Add("Modem detected at 19200");
  const std::string path = dir + "/report.txt";
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->selectFile(QString::fromStdString(path));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  Action("SaveReport1")->trigger();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Port: COM4 = /dev/ttyUSB0 (settings)\n\nModem detected at 19200\n"),
            std::string::npos)
      << text;
  ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace classlib::qt_test
