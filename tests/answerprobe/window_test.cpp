// The Modem Answer window as designed: caption, geometry, menus, the hidden
// answer options and their handlers, and the line reports while the port is
// open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/answerprobe/fixture.h"

namespace answerprobe::testing_support {
namespace {

TEST_F(AnswerTest, WindowAsDesigned) {
  EXPECT_EQ(form->Caption, "Modem Answer");
  EXPECT_EQ(form->Left, 427);
  EXPECT_EQ(form->Top, 273);
  EXPECT_EQ(form->Width, 603);
  EXPECT_EQ(form->Height, 248);
  EXPECT_EQ(form->Output_Memo.ScrollBars, classlib::TScrollStyle::ssNone);
  EXPECT_EQ(form->Output_Memo.Align, classlib::TAlign::alClient);

  std::vector<std::string> bar;
  for (int i = 0; i < form->Menu.Count(); ++i) bar.push_back(form->Menu.Items(i)->Caption);
  EXPECT_EQ(bar,
            (std::vector<std::string>{"File", "&Port", "&Detect", "&Wait For Connection", "Help"}));
  EXPECT_EQ(form->Test1->ShortCut, "Ctrl+I");
  EXPECT_FALSE(form->Test1->OnClick);  // the title has no action of its own
  std::vector<std::string> modes;
  for (int i = 0; i < form->Test1->Count(); ++i) modes.push_back(form->Test1->Items(i)->Caption);
  EXPECT_EQ(modes, (std::vector<std::string>{"Normaly", "Send Data While Answering",
                                             "Answer with Low DTR", "Answer With DTR ignored"}));
  EXPECT_FALSE(form->About1->Enabled);
  EXPECT_EQ(form->Exit1->ShortCut, "Alt+X");
}

TEST_F(AnswerTest, FileMenuShowsOnlySeparatorAndExitWithDefaultOptions) {
  std::vector<std::string> shown;
  for (int i = 0; i < form->File1->Count(); ++i) {
    if (form->File1->Items(i)->Visible) shown.push_back(form->File1->Items(i)->Caption);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"-", "E&xit"}));
  EXPECT_FALSE(form->ModemanswersonRing3->Checked);
  EXPECT_TRUE(form->ModemTakes05secondstoanswerafterring->Checked);
  EXPECT_TRUE(form->ModemTakes105secondstoanswerafterring->RadioItem);
  EXPECT_FALSE(form->ModemTakes65secondstoanswerafterring->RadioItem);
}

TEST_F(AnswerTest, DelayItemsAreExclusiveAndRing3Toggles) {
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

TEST_F(AnswerTest, ModeOutOfRangeIsARangeError) {
  EXPECT_THROW(form->RunAnswerTest(4), classlib::ERangeError);
}

TEST_F(AnswerTest, LineChangesAreReportedOnlyWhileThePortIsOpen) {
  device = testsupport::FakeDevice::Register(kCom1);
  device->SetModemStatus(kCtsDsr);
  device->At(100, [](testsupport::FakeDevice& d) { d.SetModemStatus(kCtsDsr | win::MS_RING_ON); });
  device->At(200, [](testsupport::FakeDevice& d) { d.SetModemStatus(win::MS_DSR_ON); });
  device->At(300, [](testsupport::FakeDevice& d) { d.SetModemStatus(kCarrier); });
  testsupport::Pump(50);
  form->ComPort->Open();
  testsupport::Pump(400);
  form->ComPort->Close();
  device->SetModemStatus(kCtsDsr);
  testsupport::Pump(100);
  // The ring event comes when RI rises; each other line reports both ways.
  EXPECT_EQ(Log(), (std::vector<std::string>{"Ring line raised", "CTS line lowered",
                                             "CTS line raised", "CD line raised"}));
}

}  // namespace
}  // namespace answerprobe::testing_support
