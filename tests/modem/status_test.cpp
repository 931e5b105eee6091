// The status text and lights that a status bar or a progress line shows,
// at known instants of the virtual clock.
#include "modem/status_model.h"

#include <gtest/gtest.h>

#include <string>

#include "modem/response_flag.h"
#include "platform/clock.h"
#include "platform/win32.h"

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

}  // namespace
}  // namespace modem
