// Watching the tester's runs through the session's events, on the virtual
// clock: what a status bar, a progress line or a timeline would be told. The
// session and the procedures run without a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "forms/box_prompter.h"
#include "lineprobe/rover_procedure.h"
#include "lineprobe/saving_settings_procedure.h"
#include "modem/call_control.h"
#include "modem/session.h"
#include "platform/clock.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/recording_observer.h"
#include "timeline/recorder.h"

namespace lineprobe {
namespace {

using testing_support::LineprobeTest;
using Lines = std::vector<std::string>;

// True when `wanted` occurs in `events` in that order, with other events allowed in between. An
// empty `wanted` passes.
bool InOrder(const Lines& events, const Lines& wanted) {
  auto at = events.begin();
  for (const std::string& w : wanted) {
    at = std::find(at, events.end(), w);
    if (at == events.end()) return false;
    // Stepping past the match makes a repeated entry need its own event: two "paused" in `wanted`
    // need two in `events`, not one counted twice.
    ++at;
  }
  return true;
}

class ObserverTest : public LineprobeTest {
 protected:
  void SetUp() override {
    LineprobeTest::SetUp();
    session.AddObserver(&recorder);
  }
  void TearDown() override {
    session.ClosePort();
    LineprobeTest::TearDown();
  }
  void AddCaller() {
    AddModem("standard");
    host.With([](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      return 0;
    });
  }
  /// The log as the events built it, clearing included.
  Lines LogFromEvents() const {
    Lines log;
    for (const std::string& e : recorder.events) {
      if (e == "log cleared") log.clear();
      if (e.rfind("log ", 0) == 0 && e != "log cleared") log.push_back(e.substr(4));
    }
    return log;
  }
  Lines Log() { return session.LogLines().Lines(); }

  forms::ApplicationHost host_;
  modem::Session session{modem::Program::Lineprobe, host_};
  RoverProcedure rover{session};
  SavingSettingsProcedure settings{session};
  testsupport::RecordingObserver recorder;
};

// Every byte written reaches the timeline, also those of no wait: each
// "AT H0" of a hang-up follows its own "+++".
TEST_F(ObserverTest, ARoverRunsTimelineHasTheEscapeBeforeEachHangUp) {
  AddCaller();
  session.PhoneNumberConfirmed = true;
  timeline::Recorder timeline(&platform::clock::NowMs);
  session.AddObserver(&timeline);
  session.RunTest("Rover Test", [this] { return rover.Run(); });
  session.RemoveObserver(&timeline);

  const std::vector<timeline::Written> written = timeline.Current().written;
  int hangUps = 0;
  bool escaped = false;  // a "+++" since the last "AT H0"
  std::uint64_t lastMs = 0;
  for (const timeline::Written& w : written) {
    EXPECT_GE(w.ms, lastMs);
    lastMs = w.ms;
    if (w.bytes == "+++") escaped = true;
    if (w.bytes != "AT H0\r\n") continue;
    ++hangUps;
    EXPECT_TRUE(escaped) << "\"AT H0\" number " << hangUps << " without \"+++\" before it";
    escaped = false;
  }
  EXPECT_GE(hangUps, 5);
  // The commands of the waits are there with their line ends.
  EXPECT_NE(std::find_if(written.begin(), written.end(),
                         [](const timeline::Written& w) { return w.bytes == "AT V1\r\n"; }),
            written.end());
}

TEST_F(ObserverTest, ARoverRunShowsEveryStepAndWaitInOrder) {
  AddCaller();
  session.PhoneNumberConfirmed = true;
  session.MessageLevel = modem::level::Debug;
  session.RunTest("Rover Test", [this] { return rover.Run(); });

  const Lines& e = recorder.events;
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e.front(), "test+ Rover Test");
  EXPECT_EQ(e.back(), "test- Rover Test done");
  EXPECT_EQ(recorder.Only("step "),
            (Lines{"step Phone number", "step Detection at 19200", "step Reset",
                   "step Commands the modem accepts", "step Dial test", "step DTR commands",
                   "step DSR with DTR", "step Dial with DTR low",
                   "step Dial with DTR low and DTR ignored", "step Dial with RTS low",
                   "step Flow-control commands", "step Dial with RTS low after AT\\Q0",
                   "step Dial with RTS low after AT &H0 &R1", "step Dial with RTS low after AT &K0",
                   "step Verdict"}))
      << ::testing::PrintToString(recorder.Only("step "));
  EXPECT_TRUE(recorder.Balanced());
  EXPECT_EQ(LogFromEvents(), Log());

  // Each wait with what it waits for and its time-out, and how it ended.
  EXPECT_TRUE(InOrder(
      recorder.InStep("Detection at 19200"),
      {"DTR 1", "RTS 1", "pause 1000ms", "paused", "log Detecting modem", "wait AT V1 -> OK 1500ms",
       "waited result", "log Modem detected at 19200", "DTR 0", "RTS 0"}));
  EXPECT_TRUE(InOrder(recorder.InStep("Dial test"),
                      {"wait ATDT 1-555-555-0100 -> CONNECT 50000ms", "CD 1", "waited result",
                       "pause 3000ms", "paused", "pause 1500ms deaf", "paused",
                       "log Hang up, takes upto 15 seconds", "pause 3500ms deaf", "paused",
                       "wait  -> OK 3500ms", "waited result", "wait AT H0 -> OK 8000ms", "CD 0"}));
  // DTR dropped for the DSR check stays low through the dial that follows;
  // RTS low holds the connect back until RTS rises.
  EXPECT_TRUE(InOrder(recorder.InStep("DSR with DTR"), {"DTR 0"}));
  EXPECT_TRUE(InOrder(recorder.InStep("Dial with DTR low"),
                      {"wait ATDT 1-555-555-0100 -> CONNECT 50000ms", "log Rasing DTR", "DTR 1"}));
  EXPECT_TRUE(InOrder(recorder.InStep("Dial with RTS low"),
                      {"RTS 0", "wait ATDT 1-555-555-0100 -> CONNECT 50000ms", "waited timeout",
                       "log Will wait upto 45 seconds", "RTS 1", "wait  -> CONNECT 50000ms",
                       "waited result", "log Did get connected after rasing RTS"}));
  EXPECT_TRUE(InOrder(recorder.InStep("Verdict"), {"log Dial Test Version 2.01",
                                                   "log Test Finished, results copied to clipboard",
                                                   "pause 1000ms", "paused", "DTR 0", "RTS 0"}));
}

TEST_F(ObserverTest, ASavingSettingsRunShowsItsStepsAndThePowerCycle) {
  AddModem("standard");
  backend->OnMessageBox = [this](const classlib::HeadlessBackend::Shown&) {
    WithModem([](sim::Modem& modem) { modem.PowerCycle(1000); });
  };
  backend->ModalMs = 3000;
  session.RunTest("Saving Settings Test", [this] { return settings.Run(); });

  EXPECT_EQ(recorder.events.back(), "test- Saving Settings Test done");
  EXPECT_EQ(
      recorder.Only("step "),
      (Lines{"step Detection at 19200", "step Reset", "step Storing the profile",
             "step Reading the starting values", "step Setting the test values",
             "step Storing the test values", "step Reading back after a reset", "step Power cycle",
             "step Auto-answer off", "step Restoring the starting values"}));
  EXPECT_TRUE(recorder.Balanced());
  EXPECT_EQ(LogFromEvents(), Log());
  // The modem's lines drop while it is off and return as it powers up.
  EXPECT_TRUE(InOrder(recorder.InStep("Power cycle"),
                      {"log Waiting for power cycle of modem.", "CTS 0", "DSR 0", "CTS 1", "DSR 1",
                       "wait AT V1 -> OK 1500ms", "waited result"}));
  EXPECT_TRUE(InOrder(recorder.InStep("Restoring the starting values"),
                      {"wait AT S7=50 -> OK 1500ms", "waited result", "wait AT S0=0 -> OK 1500ms",
                       "waited result", "wait AT &W -> OK 5000ms", "waited result"}));
}

// Exit cuts a test short: the wait it was in ends by Exit, the test ends
// as stopped.
TEST_F(ObserverTest, ExitEndsTheWaitAndTheTestAsStopped) {
  AddModem("standard");
  host.With([](sim::Exchange& ex) {
    ex.FindModem("COM1")->PowerOff();
    return 0;
  });
  classlib::TTimer exit;
  exit.SetInterval(1500);  // inside the detection's reply wait
  exit.OnTimer = [&](classlib::TObject*) {
    exit.SetEnabled(false);
    classlib::Application->Terminate();
  };
  exit.SetEnabled(true);
  session.RunTest("Detection at 19200", [this] {
    modem::DetectAt(session, serial::br19200);
    return modem::Outcome{};
  });
  EXPECT_EQ(recorder.Only("wait"), (Lines{"wait AT V1 -> OK 1500ms", "waited exit"}));
  EXPECT_EQ(recorder.events.back(), "test- Detection at 19200 stopped");
}

}  // namespace
}  // namespace lineprobe
