// Modem detection in the three programs: at each speed, on scripted replies
// and on simulated modems.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modem/call_control.h"
#include "tests/support/scripted_host.h"

namespace modem {
namespace {

using testsupport::SessionTest;
using Lines = std::vector<std::string>;

struct DetectCase {
  const char* name;
  Program program;
  serial::TBaudRate rate;
  std::uint8_t level;
  std::string reply;  // arrives 50 ms after "AT V1" was written ("" for none)
  bool detected;
  Lines log;
};

const DetectCase kDetections[] = {
    {"tester_ok",
     Program::Lineprobe,
     serial::br19200,
     2,
     "\r\nOK\r\n",
     true,
     {"Detecting modem", "Modem detected at 19200"}},
    {"tester_echo_then_ok",
     Program::Lineprobe,
     serial::br9600,
     2,
     "AT V1\r\r\nOK\r\n",
     true,
     {"Detecting modem", "Modem detected at 9600"}},
    {"tester_error",
     Program::Lineprobe,
     serial::br38400,
     0,
     "\r\nERROR\r\n",
     false,
     {"Error returned, try again at 38400"}},
    {"tester_no_reply",
     Program::Lineprobe,
     serial::br19200,
     2,
     "",
     false,
     {"Detecting modem", "Modem NOT detected at 19200, Try again", ""}},
    {"tester_numeric_reply",
     Program::Lineprobe,
     serial::br19200,
     1,
     "0\r",
     false,
     {"Modem NOT detected at 19200, Try again", "0\r"}},
    {"tester_summary_ok_logs_nothing",
     Program::Lineprobe,
     serial::br9600,
     0,
     "\r\nOK\r\n",
     true,
     {}},
    {"dialler_ok",
     Program::Callprobe,
     serial::br38400,
     0,
     "\r\nOK\r\n",
     true,
     {"Detecting modem", "Modem detected at 38400"}},
    {"answer_error",
     Program::Answerprobe,
     serial::br9600,
     0,
     "ERROR\r\n",
     false,
     {"Detecting modem", "Error returned, try again at 9600"}},
    {"answer_garbage",
     Program::Answerprobe,
     serial::br19200,
     0,
     "NO DIALTONE\r\n",
     false,
     {"Detecting modem", "Modem NOT detected at 19200, Try again", "NO DIALTONE", ""}},
};

class Detections : public SessionTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detections, RecordAndReportTheOutcome) {
  const DetectCase& c = GetParam();
  Make(c.program);
  Modem().MessageLevel = c.level;
  Modem().Log("old line");
  // The tester pauses a second before asking.
  const std::uint64_t asked = c.program == Program::Lineprobe ? 1000 : 0;
  if (!c.reply.empty()) Reply(asked + 50, c.reply);
  DetectAt(Modem(), c.rate);
  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(device->Written(), "AT V1\r\n");
  const bool answered =
      c.reply.find("OK\r\n") != std::string::npos || c.reply.find("ERROR\r\n") != std::string::npos;
  EXPECT_EQ(Now(), asked + (answered ? 50 : 1500));
  EXPECT_EQ(Modem().PortSettings().BaudRate(), c.rate);
  EXPECT_FALSE(Modem().PortOpen());
  EXPECT_EQ(device->LastConfiguration().BaudRate, serial::BaudRateValue(c.rate));
  const bool flags[] = {Modem().DetectedAt9600, Modem().DetectedAt19200, Modem().DetectedAt38400};
  const int mine = c.rate == serial::br9600 ? 0 : c.rate == serial::br19200 ? 1 : 2;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flags[i], i == mine && c.detected) << i;
  EXPECT_EQ(Modem().ModemDetected(), c.detected);
}

INSTANTIATE_TEST_SUITE_P(Detect, Detections, ::testing::ValuesIn(kDetections),
                         [](const auto& p) { return std::string(p.param.name); });

class DetectTest : public SessionTest {};

TEST_F(DetectTest, EachSpeedKeepsItsOwnFlagAndTheLastSpeedStays) {
  Make(Program::Callprobe);
  Reply(50, "OK\r\n");
  DetectAt(Modem(), serial::br9600);
  DetectAt(Modem(), serial::br19200);  // no reply: times out
  EXPECT_TRUE(Modem().DetectedAt9600);
  EXPECT_FALSE(Modem().DetectedAt19200);
  EXPECT_TRUE(Modem().ModemDetected());
  EXPECT_EQ(Modem().PortSettings().BaudRate(), serial::br19200);
  EXPECT_EQ(Log(), (Lines{"Detecting modem", "Modem NOT detected at 19200, Try again", ""}));
}

TEST_F(DetectTest, TesterRaisesBothLinesThroughTheSettings) {
  Make(Program::Lineprobe);
  Modem().SetRts(false);
  Modem().SetDtr(false);
  Modem().OpenPort();
  EXPECT_EQ(device->CurrentLines(), (testsupport::FakeDevice::Lines{false, false}));
  Reply(1050, "OK\r\n");
  EXPECT_TRUE(Modem().DetectModem());
  EXPECT_EQ(Now(), 1050u);  // a second's pause before "AT V1"
  EXPECT_EQ(Modem().PortSettings().FlowControl().ControlRts(), serial::rtsEnable);
  EXPECT_EQ(Modem().PortSettings().FlowControl().ControlDtr(), serial::dtrEnable);
  EXPECT_EQ(device->CurrentLines(), (testsupport::FakeDevice::Lines{true, true}));
}

TEST_F(DetectTest, OtherProgramsSwitchRtsWithoutTouchingItsSetting) {
  for (Program program : {Program::Answerprobe, Program::Callprobe}) {
    Make(program);
    Modem().SetRts(false);
    Modem().SetDtr(false);
    Modem().OpenPort();
    const std::uint64_t start = Now();
    Reply(start + 50, "OK\r\n");
    EXPECT_TRUE(Modem().DetectModem());
    EXPECT_EQ(Now(), start + 50);  // no pause
    EXPECT_EQ(Modem().PortSettings().FlowControl().ControlRts(), serial::rtsDisable);
    EXPECT_EQ(Modem().PortSettings().FlowControl().ControlDtr(), serial::dtrEnable);
    // RTS went up by itself before DTR followed through the settings (which
    // then apply the stored RTS setting again).
    const auto history = device->LineHistory();
    const auto rtsAlone =
        std::find(history.begin(), history.end(), testsupport::FakeDevice::Lines{false, true});
    EXPECT_NE(rtsAlone, history.end());
    EXPECT_TRUE(device->CurrentLines().dtr);
    Modem().ClosePort();
  }
}

TEST_F(DetectTest, SimulatedModemsDetectedOrNotByTheirResultCodes) {
  struct Case {
    const char* personality;
    bool detected;
    Lines log;
  };
  const Case cases[] = {
      {"standard", true, {"Detecting modem", "Modem detected at 19200"}},
      {"echo", true, {"Detecting modem", "Modem detected at 19200"}},
      {"standard+refuse:V1", false, {"Detecting modem", "Error returned, try again at 19200"}},
  };
  for (const Case& c : cases) {
    UseSim(c.personality);
    Make(Program::Lineprobe);
    Modem().SetPort(2);
    DetectAt(Modem(), serial::br19200);
    EXPECT_EQ(Modem().DetectedAt19200, c.detected) << c.personality;
    EXPECT_EQ(Log(), c.log) << c.personality;
    form.reset();
    platform::UnregisterDevice("\\\\.\\COM2");
    sim.reset();
  }
}

}  // namespace
}  // namespace modem
