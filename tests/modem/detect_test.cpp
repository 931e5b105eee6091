// Port selection and modem detection in the three programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/forms/form_fixture.h"

namespace modem {
namespace {

using testing::FormTest;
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

class Detections : public FormTest, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(Detections, RecordAndReportTheOutcome) {
  const DetectCase& c = GetParam();
  Make(c.program);
  form->Modem.MessageLevel = c.level;
  form->Modem.Log("old line");
  // The tester pauses a second before asking.
  const std::uint64_t asked = c.program == Program::Lineprobe ? 1000 : 0;
  if (!c.reply.empty()) Reply(asked + 50, c.reply);
  Choose(c.rate == serial::br9600 ? "N96001" : c.rate == serial::br19200 ? "N192001" : "N384001");
  EXPECT_EQ(Log(), c.log);
  EXPECT_EQ(device->Written(), "AT V1\r\n");
  const bool answered =
      c.reply.find("OK\r\n") != std::string::npos || c.reply.find("ERROR\r\n") != std::string::npos;
  EXPECT_EQ(Now(), asked + (answered ? 50 : 1500));
  EXPECT_EQ(form->Modem.PortSettings().BaudRate(), c.rate);
  EXPECT_FALSE(form->Modem.PortOpen());
  EXPECT_EQ(device->LastConfiguration().BaudRate, serial::BaudRateValue(c.rate));
  const bool flags[] = {form->Modem.DetectedAt9600, form->Modem.DetectedAt19200,
                        form->Modem.DetectedAt38400};
  const int mine = c.rate == serial::br9600 ? 0 : c.rate == serial::br19200 ? 1 : 2;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flags[i], i == mine && c.detected) << i;
  EXPECT_EQ(form->Modem.ModemDetected(), c.detected);
}

INSTANTIATE_TEST_SUITE_P(Detect, Detections, ::testing::ValuesIn(kDetections),
                         [](const auto& p) { return std::string(p.param.name); });

class DetectTest : public FormTest {};

TEST_F(DetectTest, EachSpeedKeepsItsOwnFlagAndTheLastSpeedStays) {
  Make(Program::Callprobe);
  Reply(50, "OK\r\n");
  Choose("N96001");
  Choose("N192001");  // no reply: times out
  EXPECT_TRUE(form->Modem.DetectedAt9600);
  EXPECT_FALSE(form->Modem.DetectedAt19200);
  EXPECT_TRUE(form->Modem.ModemDetected());
  EXPECT_EQ(form->Modem.PortSettings().BaudRate(), serial::br19200);
  EXPECT_EQ(Log(), (Lines{"Detecting modem", "Modem NOT detected at 19200, Try again", ""}));
}

TEST_F(DetectTest, TesterRaisesBothLinesThroughTheSettings) {
  Make(Program::Lineprobe);
  form->Modem.SetRts(false);
  form->Modem.SetDtr(false);
  form->Modem.OpenPort();
  EXPECT_EQ(device->CurrentLines(), (testsupport::FakeDevice::Lines{false, false}));
  Reply(1050, "OK\r\n");
  EXPECT_TRUE(form->Modem.DetectModem());
  EXPECT_EQ(Now(), 1050u);  // a second's pause before "AT V1"
  EXPECT_EQ(form->Modem.PortSettings().FlowControl().ControlRts(), serial::rtsEnable);
  EXPECT_EQ(form->Modem.PortSettings().FlowControl().ControlDtr(), serial::dtrEnable);
  EXPECT_EQ(device->CurrentLines(), (testsupport::FakeDevice::Lines{true, true}));
}

TEST_F(DetectTest, OtherProgramsSwitchRtsWithoutTouchingItsSetting) {
  for (Program program : {Program::Answerprobe, Program::Callprobe}) {
    Make(program);
    form->Modem.SetRts(false);
    form->Modem.SetDtr(false);
    form->Modem.OpenPort();
    const std::uint64_t start = Now();
    Reply(start + 50, "OK\r\n");
    EXPECT_TRUE(form->Modem.DetectModem());
    EXPECT_EQ(Now(), start + 50);  // no pause
    EXPECT_EQ(form->Modem.PortSettings().FlowControl().ControlRts(), serial::rtsDisable);
    EXPECT_EQ(form->Modem.PortSettings().FlowControl().ControlDtr(), serial::dtrEnable);
    // RTS went up by itself before DTR followed through the settings (which
    // then apply the stored RTS setting again).
    const auto history = device->LineHistory();
    const auto rtsAlone =
        std::find(history.begin(), history.end(), testsupport::FakeDevice::Lines{false, true});
    EXPECT_NE(rtsAlone, history.end());
    EXPECT_TRUE(device->CurrentLines().dtr);
    form->Modem.ClosePort();
  }
}

TEST_F(DetectTest, PortMenuMovesTheMarkAndSetsThePort) {
  Make(Program::Lineprobe);
  form->AddPortMenu(form->Menu);
  form->AddDetectMenu(form->Menu);
  ASSERT_EQ(form->Port1->Count(), 16);  // COM1..COM10, the device commands, the modem's words
  EXPECT_EQ(form->Port1->Caption, "&Port");
  EXPECT_EQ(form->Port1->Items(9)->Name, "COM101");
  EXPECT_EQ(form->Port1->Items(9)->Caption, "COM1&0");  // shown as the design's "COM10"
  EXPECT_EQ(form->Port1->Items(9)->PlainCaption(), "COM10");
  EXPECT_TRUE(form->Port1->Items(0)->Checked);
  EXPECT_EQ(form->Detec1->Caption, "&Detect");
  EXPECT_EQ(form->Detec1->Items(1)->Name, "N192001");
  EXPECT_EQ(form->Detec1->Items(1)->Caption, "&19200");
  EXPECT_EQ(form->Detec1->Items(1)->PlainCaption(), "19200");

  for (int pass = 0; pass < 2; ++pass) {  // choosing it again changes nothing
    form->Menu.FindByPath("&Port/COM3")->Click();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(form->PortItems[i]->Checked, i == 2) << i;
    EXPECT_EQ(form->Modem.PortSettings().Port(), serial::COM3);
  }
  Choose("COM101");
  EXPECT_EQ(form->Modem.PortSettings().Port(), serial::COM10);
  EXPECT_TRUE(form->PortItems[9]->Checked);
  EXPECT_FALSE(form->PortItems[2]->Checked);
}

TEST_F(DetectTest, PortThatCannotOpenShowsTheErrorAndKeepsTheFlag) {
  testsupport::FakeDevice::RegisterAbsent("\\\\.\\COM4");
  Make(Program::Callprobe);
  form->AddPortMenu(form->Menu);
  form->AddDetectMenu(form->Menu);
  form->Modem.DetectedAt9600 = true;
  form->Modem.Log("old line");
  form->Menu.FindByName("COM41")->Click();
  form->Menu.FindByName("N96001")->Click();
  EXPECT_TRUE(form->Modem.DetectedAt9600);
  EXPECT_EQ(Log(), Lines{});
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  // The component's own text; this program shows it unchanged.
  EXPECT_EQ(backend->MessageBoxes[0].text, "Unable to open \\\\.\\COM4(Error: 2)");
  platform::UnregisterDevice("\\\\.\\COM4");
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
    Choose("COM21");
    Choose("N192001");
    EXPECT_EQ(form->Modem.DetectedAt19200, c.detected) << c.personality;
    EXPECT_EQ(Log(), c.log) << c.personality;
    form.reset();
    platform::UnregisterDevice("\\\\.\\COM2");
    sim.reset();
  }
}

}  // namespace
}  // namespace modem
