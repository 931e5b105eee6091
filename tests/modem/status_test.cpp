// The status text and lights that a status bar or a progress line shows,
// at known instants of the virtual clock.
#include "modem/status_model.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/win32.h"
#include "tests/forms/form_fixture.h"

namespace modem {
namespace {

class StatusTest : public ::testing::Test {
 protected:
  platform::clock::VirtualTimeScope clock{0};
  StatusModel status{&platform::clock::NowMs};
};

TEST_F(StatusTest, CountsDownAWaitAndAPauseInWholeSeconds) {
  EXPECT_EQ(status.State(), "Idle");
  EXPECT_EQ(status.Text(), "");
  status.TestStarted("Rover Test");
  status.StepStarted("Dial test");
  EXPECT_EQ(status.Text(), "Rover Test \u2013 Dial test");
  status.WaitStarted({"ATDT 555", "CONNECT", 50000});
  EXPECT_EQ(status.Text(),
            "Rover Test \u2013 Dial test \u2013 Waiting for CONNECT \u2013 50 s left");
  win::Sleep(13000);
  EXPECT_EQ(status.Text(),
            "Rover Test \u2013 Dial test \u2013 Waiting for CONNECT \u2013 37 s left");
  win::Sleep(500);  // part of a second still counts as one
  EXPECT_EQ(status.Text(),
            "Rover Test \u2013 Dial test \u2013 Waiting for CONNECT \u2013 37 s left");
  status.WaitEnded(WaitEnd::Result, kConnect);
  status.PauseStarted(15500, false);
  win::Sleep(3000);
  EXPECT_EQ(status.Text(), "Rover Test \u2013 Dial test \u2013 Pause \u2013 13 s left");
  status.PauseEnded();
  EXPECT_EQ(status.Text(), "Rover Test \u2013 Dial test");
  EXPECT_EQ(status.State(), "Running");
  status.TestFinished("Rover Test", TestEnd::Done);
  EXPECT_EQ(status.State(), "Idle");
  EXPECT_EQ(status.Text(), "");
}

TEST_F(StatusTest, ExitShowsStoppingUntilTheTestHasWoundDown) {
  status.SetStopping();  // nothing runs: nothing to stop
  EXPECT_EQ(status.State(), "Idle");
  status.TestStarted("Saving Settings Test");
  status.WaitStarted({"AT V1", "OK", 1500});
  status.WaitEnded(WaitEnd::Exit, 0);
  EXPECT_EQ(status.State(), "Stopping\u2026");
  EXPECT_EQ(status.Text(), "Saving Settings Test \u2013 stopping");
  status.TestFinished("Saving Settings Test", TestEnd::Stopped);
  EXPECT_EQ(status.State(), "Idle");
}

TEST_F(StatusTest, ATallyShowsAfterTheTestsNameUntilItEnds) {
  status.TestStarted("Base service");
  status.SetTally("2 calls served, 0 failed");
  status.StepStarted("Waiting for call 3");
  status.WaitStarted({"", "RING", 600000});
  EXPECT_EQ(status.Text(),
            "Base service \u2013 2 calls served, 0 failed \u2013 Waiting for call 3 \u2013 Waiting "
            "for RING \u2013 600 s left");
  status.TestFinished("Base service", TestEnd::Stopped);
  status.TestStarted("Answer test, normal");
  EXPECT_EQ(status.Text(), "Answer test, normal");  // the next test keeps none
}

TEST_F(StatusTest, LightsFollowEachLineAndStayUnknownUntilSeen) {
  for (const auto& light : status.Lights()) EXPECT_FALSE(light.has_value());
  status.LineChanged(ControlLine::DTR, true);
  status.LineChanged(ControlLine::CD, true);
  status.LineChanged(ControlLine::CD, false);
  EXPECT_EQ(status.Lights()[0], true);
  EXPECT_EQ(status.Lights()[4], false);
  EXPECT_FALSE(status.Lights()[5].has_value());
}

// On a real window: the text in the middle of a detection's reply wait.
class StatusFormTest : public testing::FormTest {};

TEST_F(StatusFormTest, ADetectionShowsItsReplyWait) {
  Make(Program::Lineprobe);
  form->AddDetectMenu(form->Menu);
  StatusModel status{&platform::clock::NowMs};
  form->Modem.AddObserver(&status);
  std::string during;
  std::array<std::optional<bool>, 6> lights{};
  classlib::TTimer probe;
  probe.SetInterval(1600);  // the detection pauses 1 s, then waits 1.5 s for the reply
  probe.OnTimer = [&](classlib::TObject*) {
    probe.SetEnabled(false);
    during = status.Text();
    lights = status.Lights();
  };
  probe.SetEnabled(true);
  form->Menu.FindByPath("Detect/19200")->Click();  // the device never answers
  EXPECT_EQ(during, "Detection at 19200 \u2013 Waiting for OK \u2013 1 s left");
  EXPECT_EQ(lights[0], true);  // DTR
  EXPECT_EQ(lights[1], true);  // RTS
  // It decides nothing, but says what it saw: nothing answered, the lines were down.
  EXPECT_EQ(status.State(),
            "No Modem detected: no reply, CTS and DSR low: the modem is off or not connected");
  // The port closed after the detection: no line is known, none shows its last level.
  for (const std::optional<bool>& light : status.Lights()) EXPECT_FALSE(light.has_value());
}

}  // namespace
}  // namespace modem
