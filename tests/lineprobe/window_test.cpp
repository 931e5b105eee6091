// The Modem Tester window as designed: menu tree, defaults, the phone number
// and the Nextel Phone option.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/lineprobe/fixture.h"

namespace lineprobe {
namespace {

using classlib::TMenuItem;
using testing_support::LineprobeTest;

class Window : public LineprobeTest {};

std::vector<std::string> ChildNames(const TMenuItem& item) {
  std::vector<std::string> names;
  for (int i = 0; i < item.Count(); ++i) names.push_back(item.Items(i)->Name);
  return names;
}

TEST_F(Window, MenuTreeInOrder) {
  struct Branch {
    const char* parent;  // "" for the menu bar
    std::vector<std::string> children;
  };
  const Branch tree[] = {
      {"", {"File1", "Port1", "Detec1", "Test1", "SavingSettingsTest1", "Help1"}},
      {"File1", {"N1", "N3", "NextelPhone", "N2", "MessageLevel1", "Exit1"}},
      {"MessageLevel1", {"Summary", "Minimal", "Normal", "Verbose", "Debug"}},
      {"Port1",
       {"COM11", "COM21", "COM31", "COM41", "COM51", "COM61", "COM71", "COM81", "COM91", "COM101"}},
      {"Detec1", {"N96001", "N192001", "N384001"}},
      {"Help1", {"About1"}},
  };
  for (const Branch& b : tree) {
    TMenuItem* parent = *b.parent == '\0' ? &form->Menu : form->Menu.FindByName(b.parent);
    ASSERT_NE(parent, nullptr) << b.parent;
    EXPECT_EQ(ChildNames(*parent), b.children) << b.parent;
  }
  EXPECT_EQ(form->Menu.Name, "MainMenu1");
}

TEST_F(Window, MenuItemsAsDesigned) {
  struct Item {
    const char* name;
    const char* caption;
    const char* shortCut;
    bool checked, enabled, hasHandler;
    char mnemonic;
  };
  const Item items[] = {
      {"File1", "File", "", false, true, false, 0},
      {"N1", "Phone Number", "", false, true, true, 0},
      {"N3", "-", "", false, true, false, 0},
      {"NextelPhone", "Nextel Phone", "", false, true, true, 0},
      {"N2", "-", "", false, true, false, 0},
      {"MessageLevel1", "Message Level", "", false, true, false, 0},
      {"Summary", "Summary", "", false, true, true, 0},
      {"Normal", "Normal", "", true, true, true, 0},
      {"Debug", "Debug", "", false, true, true, 0},
      {"Exit1", "E&xit", "Alt+X", false, true, true, 'x'},
      {"Port1", "&Port", "", false, true, false, 'P'},
      {"COM11", "COM1", "", true, true, true, 0},
      {"COM21", "COM2", "", false, true, true, 0},
      {"COM101", "COM10", "", false, true, true, 0},
      {"Detec1", "&Detect", "", false, true, false, 'D'},
      {"N96001", "9600", "", false, true, true, 0},
      {"N192001", "19200", "", false, true, true, 0},
      {"N384001", "38400", "", false, true, true, 0},
      {"Test1", "Rover &Test", "Ctrl+T", false, true, true, 'T'},
      {"SavingSettingsTest1", "&Saving Settings Test", "", false, true, true, 'S'},
      {"Help1", "Help", "", false, true, false, 0},
      {"About1", "About", "", false, false, false, 0},
  };
  for (const Item& want : items) {
    const TMenuItem* item = form->Menu.FindByName(want.name);
    ASSERT_NE(item, nullptr) << want.name;
    EXPECT_EQ(item->Caption, want.caption) << want.name;
    EXPECT_EQ(item->ShortCut, want.shortCut) << want.name;
    EXPECT_EQ(item->Checked, want.checked) << want.name;
    EXPECT_EQ(item->Enabled, want.enabled) << want.name;
    EXPECT_EQ(static_cast<bool>(item->OnClick), want.hasHandler) << want.name;
    EXPECT_EQ(item->Mnemonic(), want.mnemonic) << want.name;
  }
  EXPECT_EQ(form->Menu.FindByShortCut("Alt+X"), form->Exit1);
  EXPECT_EQ(form->Menu.FindByShortCut("Ctrl+T"), form->Test1);
}

TEST_F(Window, DesignAndDefaults) {
  EXPECT_EQ(form->Name, "Main_Form");
  EXPECT_EQ(form->Caption, "Modem Tester");
  EXPECT_EQ((std::vector<int>{form->Left, form->Top, form->Width, form->Height}),
            (std::vector<int>{264, 277, 603, 248}));
  ASSERT_EQ(form->Controls.size(), 1u);
  EXPECT_EQ(form->Controls[0], &form->Output_Memo);
  EXPECT_EQ(form->Output_Memo.Align, classlib::TAlign::alClient);
  EXPECT_EQ(form->Output_Memo.ScrollBars, classlib::TScrollStyle::ssVertical);
  EXPECT_EQ(form->Output_Memo.Lines.Count(), 0);
  EXPECT_FALSE(form->ComPort->Connected());
  EXPECT_EQ(form->ComPort->Port(), serial::COM1);
  EXPECT_EQ(form->ComPort->BaudRate(), serial::br9600);

  // FormCreate puts the options back to their start values.
  form->PhoneNumber = "42";
  form->TestRunning = true;
  form->PhoneNumberConfirmed = true;
  form->DebugClick(nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) form->FormCreate(form.get());
    EXPECT_EQ(form->PhoneNumber, pass == 0 ? "42" : "1-555-555-0100");
    EXPECT_EQ(form->TestRunning, pass == 0);
    EXPECT_EQ(form->PhoneNumberConfirmed, pass == 0);
    EXPECT_EQ(form->MessageLevel, pass == 0 ? 4 : 2);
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
  };
  const Case cases[] = {
      {"confirm", true, "0-123-456-7890", "0-123-456-7890"},
      {"cancel_keeps_the_number", false, "typed then cancelled", "1-555-555-0100"},
      {"empty_is_taken", true, "", ""},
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
    EXPECT_EQ(form->PhoneNumber, c.number);
    EXPECT_TRUE(form->PhoneNumberConfirmed);
  }
}

TEST_F(Window, NextelPhoneTogglesTheResetCommand) {
  AddModem("phone");  // answers ERROR to a bare "Z"
  form->VerboseClick(nullptr);
  form->ComPort->Open();
  for (const bool nextel : {true, false, true}) {
    form->NextelPhone->Click();
    EXPECT_EQ(form->NextelPhone->Checked, nextel);
    form->Output_Memo.Lines.Clear();
    EXPECT_TRUE(form->ResetModem());
    const auto& log = Log();
    const bool resetOk = std::find(log.begin(), log.end(), "Modem Reset using AT Z0") != log.end();
    EXPECT_EQ(resetOk, nextel);
    const bool refused = std::any_of(log.begin(), log.end(), [](const std::string& line) {
      return line.rfind("Error Reseting modem!!", 0) == 0;
    });
    EXPECT_EQ(refused, !nextel);
  }
}

TEST_F(Window, ShortcutsPickRoverTestAndExit) {
  // Not clicked here: no modem is mapped on COM1 (the Rover runs: rover_test.cpp).
  EXPECT_EQ(form->Menu.FindByShortCut("Ctrl+T"), form->Test1);
  EXPECT_FALSE(classlib::Application->Terminated());
  form->Menu.FindByShortCut("Alt+X")->Click();
  EXPECT_TRUE(classlib::Application->Terminated());
}

}  // namespace
}  // namespace lineprobe
