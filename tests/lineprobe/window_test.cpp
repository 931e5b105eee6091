// The Modem Tester window's own options: their start values, the phone
// number, the Nextel Phone option and the Exit shortcut.
#include <algorithm>
#include <string>
#include <vector>

#include "modem/call_control.h"
#include "tests/lineprobe/fixture.h"
#include "tests/support/menu_click.h"

namespace lineprobe {
namespace {

using testing_support::LineprobeTest;

// Drives the window through its own handlers and menu items, then reads back the modem fields,
// menu marks, input boxes and log lines they leave behind. The phone number and Nextel tests put
// the form or the log back at the start of a turn, so that one turn's result cannot pass for the
// next one's.
class Window : public LineprobeTest {};

// The window as designed is in tests/suite/window_design_test.cpp.
TEST_F(Window, FormCreatePutsTheOptionsBack) {
  form->Modem.PhoneNumber = "42";
  form->Modem.SetLineReports(true);
  form->Modem.PhoneNumberConfirmed = true;
  testsupport::ClickItem(*form, "Debug");
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) form->FormCreate(form.get());
    EXPECT_EQ(form->Modem.PhoneNumber, pass == 0 ? "42" : "1-555-555-0100");
    EXPECT_EQ(form->Modem.LineReportsActive(), pass == 0);
    EXPECT_EQ(form->Modem.PhoneNumberConfirmed, pass == 0);
    EXPECT_EQ(form->Modem.MessageLevel, pass == 0 ? 4 : 2);
    EXPECT_EQ(form->Menu.FindByName("Normal")->Checked, pass == 1);
    EXPECT_EQ(form->Menu.FindByName("Debug")->Checked, pass == 0);
  }
}

TEST_F(Window, PhoneNumberInputBox) {
  struct Case {
    const char* name;
    bool confirmed;
    std::string typed;
    std::string number;
    bool numberConfirmed = true;
  };
  const Case cases[] = {
      {"confirm", true, "0-123-456-7890", "0-123-456-7890"},
      {"cancel_keeps_the_number", false, "typed then cancelled", "1-555-555-0100"},
      {"empty_is_taken", true, "", ""},
      // The old number was never confirmed: the next Rover test asks.
      {"refused_confirms_nothing", true, "555\r+++", "1-555-555-0100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->FormCreate(form.get());
    backend->InputBoxes.clear();
    backend->InputAnswers.push_back({c.confirmed, c.typed});
    form->N1->Click();
    ASSERT_EQ(backend->InputBoxes.size(), 1u);
    EXPECT_EQ(backend->InputBoxes[0].caption, "Enter Phone Number");
    EXPECT_EQ(backend->InputBoxes[0].text, "Phone Number");
    EXPECT_EQ(backend->InputBoxes[0].value, "1-555-555-0100");
    EXPECT_EQ(form->Modem.PhoneNumber, c.number);
    EXPECT_EQ(form->Modem.PhoneNumberConfirmed, c.numberConfirmed);
  }
}

TEST_F(Window, NextelPhoneTogglesTheResetCommand) {
  AddModem("phone");  // answers ERROR to a bare "Z"
  testsupport::ClickItem(*form, "Verbose");
  form->Modem.OpenPort();
  for (const bool nextel : {true, false, true}) {
    form->NextelPhone->Click();
    EXPECT_EQ(form->NextelPhone->Checked, nextel);
    form->Modem.ClearLog();
    EXPECT_TRUE(modem::ResetModem(form->Modem));
    const auto& log = Log();
    const bool resetOk = std::find(log.begin(), log.end(), "Modem Reset using AT Z0") != log.end();
    EXPECT_EQ(resetOk, nextel);
    const bool refused = std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.rfind("Error Reseting modem!!", 0) == 0;
    });
    EXPECT_EQ(refused, !nextel);
  }
}

// Ctrl+T is not tried here: no modem is mapped on COM1 (the Rover runs are
// in rover_test.cpp).
TEST_F(Window, ExitShortcutEndsTheApplication) {
  EXPECT_FALSE(classlib::Application->Terminated());
  form->Menu.FindByShortCut("Alt+X")->Click();
  EXPECT_TRUE(classlib::Application->Terminated());
}

}  // namespace
}  // namespace lineprobe
