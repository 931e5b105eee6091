// The Modem Answer window's options: the hidden answer options and their
// handlers, the range of the test modes, and the line reports while the port
// is open. The window as designed is in tests/suite/window_design_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/answerprobe/fixture.h"

namespace answerprobe::testing_support {
namespace {

TEST_F(AnswerRun, DelayItemsAreExclusiveAndRing3Toggles) {
  classlib::TMenuItem* items[] = {
      form->ModemTakes05secondstoanswerafterring, form->ModemTakes35secondstoanswerafterring,
      form->ModemTakes65secondstoanswerafterring, form->ModemTakes105secondstoanswerafterring,
      form->ModemTakes155secondstoanswerafterring};
  for (int chosen : {3, 2, 4, 0, 1}) {
    items[chosen]->Click();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(items[i]->Checked, i == chosen) << chosen << " " << i;
  }
  form->ModemanswersonRing3->Click();
  EXPECT_TRUE(form->ModemanswersonRing3->Checked);
  form->ModemanswersonRing3->Click();
  EXPECT_FALSE(form->ModemanswersonRing3->Checked);
}

TEST_F(AnswerRun, ModeOutOfRangeIsARangeError) {
  EXPECT_THROW(form->RunAnswerTest(4), classlib::ERangeError);
}

TEST_F(AnswerRun, LineChangesAreReportedOnlyWhileThePortIsOpen) {
  device = testsupport::FakeDevice::Register(kCom1);
  device->SetModemStatus(kCtsDsr);
  device->At(100, [](testsupport::FakeDevice& d) { d.SetModemStatus(kCtsDsr | win::MS_RING_ON); });
  device->At(200, [](testsupport::FakeDevice& d) { d.SetModemStatus(win::MS_DSR_ON); });
  device->At(300, [](testsupport::FakeDevice& d) { d.SetModemStatus(kCarrier); });
  testsupport::Pump(50);
  form->Modem.OpenPort();
  testsupport::Pump(400);
  form->Modem.ClosePort();
  device->SetModemStatus(kCtsDsr);
  testsupport::Pump(100);
  // The ring event comes when RI rises; each other line reports both ways.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Ring line raised", "CTS line lowered",
                                             "CTS line raised", "CD line raised"}));
}

}  // namespace
}  // namespace answerprobe::testing_support
