#include "callprobe/CallprobeMain.h"

namespace callprobe {

using classlib::Application;
using classlib::TObject;

TMain_Form::TMain_Form() : modem::TModemForm(modem::Program::Callprobe) {
  BuildMenu();
  FormCreate(this);
}

void TMain_Form::BuildMenu() {
  Menu.Name = "MainMenu1";
  File1 = Menu.Add("File1", "File");
  N1 = File1->Add("N1", "Phone Number", [this](TObject* sender) { N1Click(sender); });
  N3 = File1->Add("N3", "Nextel Phone", [this](TObject* sender) { N3Click(sender); });
  NextelPhoneOption = N3;
  N2 = File1->Add("N2", "-");
  Exit1 = File1->Add("Exit1", "E&xit", [this](TObject* sender) { Exit1Click(sender); });

  AddPortMenu(Menu);
  AddDetectMenu(Menu);

  Test1 = AddTestCommand(Menu, "Test1", "D&ial", "Dial",
                         [this](TObject* sender) { Dial1Click(sender); });
  Test1->ShortCut = "Ctrl+I";

  Help1 = Menu.Add("Help1", "Help");
  About1 = Help1->Add("About1", "About");
  About1->Enabled = false;
}

void TMain_Form::FormCreate(TObject*) { PhoneNumber = Options().defaultPhoneNumber; }

void TMain_Form::N1Click(TObject*) { AskPhoneNumber(); }

void TMain_Form::N3Click(TObject*) { N3->Checked = !N3->Checked; }

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

void TMain_Form::Dial1Click(TObject*) {
  ClearLog();
  if (!ModemDetected()) {
    N192001Click(this);
    if (!ModemDetected()) {
      Log("No Modem detected stopping test");
      return;
    }
  }
  OpenPort();  // closes it first when the last dial left it open
  Pause(100);
  Step("Dial");
  if (DialServer()) {
    Pause(100);
    Step("Hang up");
    HangUp();
  }
  Log(kDialerVersion);
}

}  // namespace callprobe
