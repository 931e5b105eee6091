// The Modem Link window through the Qt back end: a plain dial from the rover
// to the base, the base's session on a thread of its own while Qt serves the
// main thread, on the platform's virtual clock. The log box shows both sides
// marked, the status bar both sides' status, the clipboard the report.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStatusBar>

#include <memory>
#include <string>
#include <vector>

#include "linkprobe/linkprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/qt/fixture.h"

namespace classlib::qt_test {
namespace {

const char* const kCom1 = "\\\\.\\COM1";
const char* const kCom2 = "\\\\.\\COM2";

class LinkprobeQtTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    host.With([](sim::Exchange& exchange) {
      exchange.AddModem("COM1", *sim::FindPersonality("standard"), "100");
      exchange.AddModem("COM2", *sim::FindPersonality("standard"), "200");
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return host.MakeTransport("COM1"); });
    platform::RegisterDevice(kCom2, [this] { return host.MakeTransport("COM2"); });
    form = std::make_unique<linkprobe::TMain_Form>();
    form->Base.TimeOfDay = [] { return std::string("10:00:00"); };
    Application->SetMainForm(form.get());
    backend->ShowMainForm(form.get());
  }
  void TearDown() override {
    backend->CloseMainForm();
    form.reset();
    platform::UnregisterDevice(kCom1);
    platform::UnregisterDevice(kCom2);
    QtTest::TearDown();
  }

  // First: the clock must be virtual before any platform thread starts.
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;
  std::unique_ptr<linkprobe::TMain_Form> form;
};

TEST_F(LinkprobeQtTest, DialShowsBothSidesAndCopiesTheCombinedReport) {
  QMainWindow* window = backend->MainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle().toStdString().rfind("Modem Link", 0), 0u)
      << window->windowTitle().toStdString();
  const QLabel* status = window->statusBar()->findChild<QLabel*>("panel1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->text().toStdString(), "Rover: Idle \u2502 Base: COM2 \u2013 Idle");

  form->Modem.PhoneNumber = "200";
  form->Modem.PhoneNumberConfirmed = true;
  backend->ActionFor(form->Dial1)->trigger();

  const std::vector<std::string> report = form->ReportLines();
  std::string joined;
  for (std::size_t i = 0; i < report.size(); ++i) joined += (i > 0 ? "\n" : "") + report[i];
  EXPECT_EQ(backend->EditorFor(&form->Output_Memo)->toPlainText().toStdString(), joined);
  for (const char* line :
       {"R Dialed and Connected", "B Call 1 at 10:00:00: CONNECT 19200",
        "Dial: Passed - Connected and got Welcome", "Dial 1 (Dial): base rang, answered, greeted"})
    EXPECT_NE(joined.find(line), std::string::npos) << line << "\n" << joined;
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), form->Output_Memo.Lines.Text());
  // Both sides: on a line each when they do not fit on one.
  const std::string shown = status->text().toStdString();
  EXPECT_EQ(shown.rfind("Rover: \u2714 Passed", 0), 0u) << shown;
  EXPECT_NE(shown.find("Base: COM2 \u2013 \u2714 Passed"), std::string::npos) << shown;
}

}  // namespace
}  // namespace classlib::qt_test
