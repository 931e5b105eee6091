// The window's Port and Detect menus: their items and marks, a port that
// cannot open, and the status in the middle of a detection started there.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "modem/status_model.h"
#include "platform/clock.h"
#include "tests/forms/form_fixture.h"

namespace modem::testing {
namespace {

using Lines = std::vector<std::string>;

class DetectTest : public FormTest {};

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

// On a real window: the text in the middle of a detection's reply wait.
class StatusFormTest : public FormTest {};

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
}  // namespace modem::testing
