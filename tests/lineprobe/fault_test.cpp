// A device that fails in the middle of a test: the port's error is shown as
// the application's error report with its number, the log keeps what was
// written, the window stays usable, and once the device is back a new
// detection works.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "classlib/view.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/failing_port.h"
#include "tests/support/fake_device.h"
#include "tests/support/scripted_modem.h"

namespace lineprobe::testing_support {
namespace {

using testsupport::FailingPort;

class FaultTest : public LineprobeTest {
 protected:
  void AddFailingModem() {
    AddSimulatedModem("standard");
    platform::RegisterDevice(kCom1, [this] {
      auto port = std::make_unique<FailingPort>(host.MakeTransport("COM1"));
      port->failOn = failOn;
      port->failError = failError;
      current = port.get();
      return port;
    });
    registered = true;
  }
  FailingPort* current = nullptr;
  // Armed on every port opened from now on.
  std::string failOn;
  win::DWORD failError = 0;
};

TEST_F(FaultTest, DeviceFailingMidTestIsReportedAndADetectionWorksWhenItIsBack) {
  AddFailingModem();
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(LastLine(), "Modem detected at 19200");

  // Three seconds into the Saving Settings test the device goes away.
  classlib::TTimer pull;
  pull.SetInterval(3000);
  pull.OnTimer = [&](classlib::TObject*) {
    pull.SetEnabled(false);
    current->Fail(win::ERROR_GEN_FAILURE);
  };
  pull.SetEnabled(true);
  form->Menu.FindByPath("Saving Settings Test")->Click();

  ASSERT_FALSE(backend->MessageBoxes.empty());
  const std::string report = backend->MessageBoxes.back().text;
  EXPECT_EQ(report.substr(report.size() - 4), ": 31") << report;
  EXPECT_GE(Log().size(), 3u);  // what the test wrote before stays in the log
  // ... and the window keeps it there: the clipboard is left as it was.
  EXPECT_EQ(backend->ClipboardText(), "");
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);
  EXPECT_EQ(form->Modem.LastOutcome().headline, report);

  // The device is back (a new open gets a new port): the window still works.
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
  EXPECT_TRUE(form->Modem.DetectedAt19200);
}

// After the error box the advice stays where the person looks: the status,
// the title and the outcome; choosing another port clears the old port's
// failure from them.
TEST_F(FaultTest, PortFailureAdviceStaysInTheStatusUntilThePortIsChanged) {
  AddFailingModem();
  classlib::TTimer pull;
  pull.SetInterval(500);  // inside the detection's first pause
  pull.OnTimer = [&](classlib::TObject*) {
    pull.SetEnabled(false);
    current->Fail(win::ERROR_GEN_FAILURE);
  };
  pull.SetEnabled(true);
  form->Menu.FindByPath("Detect/19200")->Click();
  ASSERT_FALSE(backend->MessageBoxes.empty());
  const modem::Outcome& outcome = form->Modem.LastOutcome();
  ASSERT_EQ(outcome.kind, modem::OutcomeKind::PortFailure);
  EXPECT_EQ(outcome.headline, backend->MessageBoxes.back().text);
  EXPECT_NE(outcome.advice.find("Error 31: the device failed (an I/O error). Try: check the cable"),
            std::string::npos)
      << outcome.advice;
  const std::string shown = "\u26a0 Port failure \u2013 " + outcome.headline + " \u2013 " +
                            outcome.advice + " \u2013 port still open";
  EXPECT_EQ(form->StatusBar.Panels.at(1), shown);
  EXPECT_EQ(classlib::view::Title(*form),
            "Modem Tester \u2013 COM1 (simulated modem) \u2013 " + shown);
  EXPECT_EQ(form->Header(0).outcome, shown);

  // The failed port was left open, so the choice opens the other one: a
  // modem of its own there.
  host.With([](sim::Exchange& ex) {
    ex.AddModem("COM2", *sim::FindPersonality("standard"));
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM2", [this] { return host.MakeTransport("COM2"); });
  form->Menu.FindByPath("Port/COM2")->Click();
  form->Modem.ClosePort();
  platform::UnregisterDevice("\\\\.\\COM2");
  EXPECT_EQ(form->StatusBar.Panels.at(1), "Idle");
  EXPECT_EQ(classlib::view::Title(*form).find("Port failure"), std::string::npos)
      << classlib::view::Title(*form);
}

// A device lost while a wait listens for the modem's reply is the port's
// error with its number, not a modem that does not answer.
struct LostInWait {
  const char* name;
  const char* command;    // the menu command
  const char* failOn;     // the device fails once this has been written
  bool duringPowerCycle;  // armed only when the power-cycle box shows
  win::DWORD error;
  const char* notLogged;  // what a silent modem would have made of it
};

const LostInWait kLostInWait[] = {
    {"detection", "Detect/19200", "AT V1", false, 64, "Modem NOT detected at 19200, Try again"},
    {"redetection_after_power_cycle", "Saving Settings Test", "AT V1", true, 1167,
     "Could not detect modem after power cycle. Test aborted"},
};

class LostInWaitTest : public FaultTest, public ::testing::WithParamInterface<LostInWait> {};

TEST_P(LostInWaitTest, IsReportedAsThePortsErrorAtOnce) {
  const LostInWait& c = GetParam();
  AddFailingModem();
  if (c.duringPowerCycle) {
    form->Menu.FindByPath("Detect/19200")->Click();
    backend->OnMessageBox = [&](const classlib::HeadlessBackend::Shown&) {
      current->failError = c.error;
      current->failOn = c.failOn;
    };
  } else {
    failOn = c.failOn;
    failError = c.error;
  }
  form->Menu.FindByPath(c.command)->Click();
  // Well inside the reply wait's 1.5 s: nobody waits for a modem that is gone.
  ASSERT_NE(current->failedAtMs, 0u);
  EXPECT_LT(platform::clock::NowMs() - current->failedAtMs, 100u);

  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_EQ(backend->MessageBoxes.back().text, "Operation failed: " + std::to_string(c.error));
  EXPECT_EQ(std::count(Log().begin(), Log().end(), c.notLogged), 0) << c.notLogged;
  // The window keeps the log; the clipboard is left as it was.
  EXPECT_EQ(backend->ClipboardText(), "");
}

INSTANTIATE_TEST_SUITE_P(Fault, LostInWaitTest, ::testing::ValuesIn(kLostInWait),
                         [](const auto& p) { return std::string(p.param.name); });

// A reply longer than the port's 1 KiB input queue loses its end, and with
// it the OK: the procedure's own conclusion stands, and one line of ours
// after it says the reply was cut, so it is not read as the modem's answer.
TEST_F(FaultTest, AReplyThatOverrunsThePortsQueueIsSaidToBeCut) {
  auto fake = testsupport::FakeDevice::Register(kCom1);
  testsupport::ScriptedModem modem(fake, {{"AT &W", std::string(5000, 'x') + "\r\nOK\r\n"}}, {});
  form->Menu.FindByPath("Saving Settings Test")->Click();
  modem.Stop();

  const std::vector<std::string> expected = {
      "Does not support writing of settings",
      "The modem's reply was too long (over 1024 bytes) and was cut",
      "   Use the init string to configure the modem"};
  EXPECT_NE(std::search(Log().begin(), Log().end(), expected.begin(), expected.end()), Log().end())
      << testing::PrintToString(Log());
  EXPECT_EQ(std::count(Log().begin(), Log().end(), expected[1]), 1);
}

// The whole reply fits: nothing is said of it.
TEST_F(FaultTest, AReplyThatFitsThePortsQueueIsNotSaidToBeCut) {
  auto fake = testsupport::FakeDevice::Register(kCom1);
  testsupport::ScriptedModem modem(fake, {{"AT &W", std::string(900, 'x') + "\r\nOK\r\n"}}, {});
  form->Menu.FindByPath("Saving Settings Test")->Click();
  modem.Stop();
  EXPECT_NE(std::find(Log().begin(), Log().end(), "Indicated supports writing of settings"),
            Log().end())
      << testing::PrintToString(Log());
  EXPECT_EQ(std::count(Log().begin(), Log().end(),
                       "The modem's reply was too long (over 1024 bytes) and was cut"),
            0);
}

}  // namespace
}  // namespace lineprobe::testing_support
