#include "lineprobe/LineprobeMain.h"

#include "lineprobe/RoverTest.h"

namespace lineprobe {

using classlib::Application;
using classlib::TObject;

TMain_Form::TMain_Form() : modem::TModemForm(modem::Program::Lineprobe) {
  BuildMenu();
  FormCreate(this);
}

void TMain_Form::BuildMenu() {
  Menu.Name = "MainMenu1";
  File1 = Menu.Add("File1", "File");
  N1 = File1->Add("N1", "Phone Number", [this](TObject* sender) { N1Click(sender); });
  N3 = File1->Add("N3", "-");
  NextelPhone = File1->Add("NextelPhone", "Nextel Phone",
                           [this](TObject* sender) { NextelPhoneClick(sender); });
  NextelPhoneOption = NextelPhone;
  N2 = File1->Add("N2", "-");
  AddMessageLevelMenu(*File1);
  Exit1 = File1->Add("Exit1", "E&xit", [this](TObject* sender) { Exit1Click(sender); });
  Exit1->ShortCut = "Alt+X";

  AddPortMenu(Menu);
  AddDetectMenu(Menu);

  Test1 = AddTestCommand(Menu, "Test1", "Rover &Test", "Rover Test",
                         [this](TObject* sender) { Test1Click(sender); });
  Test1->ShortCut = "Ctrl+T";
  SavingSettingsTest1 =
      AddTestCommand(Menu, "SavingSettingsTest1", "&Saving Settings Test", "Saving Settings Test",
                     [this](TObject* sender) { SavingSettingsTest1Click(sender); });

  Help1 = Menu.Add("Help1", "Help");
  About1 = Help1->Add("About1", "About");
  About1->Enabled = false;
}

void TMain_Form::FormCreate(TObject*) {
  PhoneNumber = Options().defaultPhoneNumber;
  TestRunning = false;
  PhoneNumberConfirmed = false;
  SetMessageLevel(2);
}

void TMain_Form::N1Click(TObject*) {
  AskPhoneNumber();
  PhoneNumberConfirmed = true;  // also after Cancel
}

void TMain_Form::NextelPhoneClick(TObject*) { NextelPhone->Checked = !NextelPhone->Checked; }

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

void TMain_Form::Test1Click(TObject*) { RunRoverTest(*this, *this); }

}  // namespace lineprobe
