#include "lineprobe/lineprobe_main.h"

#include "forms/data_link_menu.h"
#include "forms/menu_table.h"
#include "forms/phone_menu.h"
#include "forms/past_reports.h"
#include "forms/save_timeline_menu.h"
#include "modem/data_link_test.h"
#include "modem/log_level.h"

namespace lineprobe {

using classlib::Application;
using classlib::TObject;

TMain_Form::TMain_Form() : forms::TModemForm(modem::Program::Lineprobe) {
  BuildMenu();
  FormCreate(this);
}

void TMain_Form::BuildMenu() {
  using Row = forms::MenuRow<TMain_Form>;
  using forms::MenuPart;
  forms::BuildMenu<TMain_Form>(
      *this,
      {
          Row{.name = "File1", .caption = "File", .field = &TMain_Form::File1},
          Row{.depth = 1,
              .name = "N1",
              .caption = "&Phone Number",
              .field = &TMain_Form::N1,
              .onClick = &TMain_Form::N1Click},
          Row{.depth = 1, .name = "N3", .caption = "-", .field = &TMain_Form::N3},
          Row{.depth = 1,
              .name = "NextelPhone",
              .caption = "&Nextel Phone",
              .field = &TMain_Form::NextelPhone,
              .onClick = &TMain_Form::NextelPhoneClick},
          Row{.depth = 1, .name = "N2", .caption = "-", .field = &TMain_Form::N2},
          Row{.depth = 1, .part = MenuPart::MessageLevelMenu},
          Row{.depth = 1, .part = MenuPart::SaveReport},
          Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddSaveTimelineItem<TMain_Form>},
          Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddPastReportsItem<TMain_Form>},
          Row{.depth = 1,
              .name = "Exit1",
              .caption = "E&xit",
              .field = &TMain_Form::Exit1,
              .onClick = &TMain_Form::Exit1Click,
              .shortCut = "Alt+X"},
          Row{.part = MenuPart::PortMenu},
          Row{.part = MenuPart::DetectMenu},
          Row{.name = "Test1",
              .caption = "Rover &Test",
              .field = &TMain_Form::Test1,
              .onTest = &TMain_Form::Test1Click,
              .test = "Rover Test",
              .shortCut = "Ctrl+T"},
          Row{.name = "SavingSettingsTest1",
              .caption = "&Saving Settings Test",
              .field = &TMain_Form::SavingSettingsTest1,
              .onTest = &TMain_Form::SavingSettingsTest1Click,
              .test = "Saving Settings Test"},
          Row{.name = "DataLinkTest1",
              .caption = "Data &Link Test",
              .onTest = &TMain_Form::DataLinkTest1Click,
              .test = "Data Link Test"},
          Row{.part = MenuPart::Added, .add = &forms::AddDataMenuItem<TMain_Form>},
          Row{.part = MenuPart::Added, .add = &forms::AddPhoneMenu<TMain_Form>},
          Row{.name = "Help1", .caption = "Help", .field = &TMain_Form::Help1},
          Row{.depth = 1,
              .name = "About1",
              .caption = "&About",
              .field = &TMain_Form::About1,
              .onClick = &TMain_Form::About1Click},
      });
}

void TMain_Form::FormCreate(TObject*) {
  Modem.PhoneNumber = Options().defaultPhoneNumber;
  Modem.SetLineReports(false);
  Modem.PhoneNumberConfirmed = false;
  SetMessageLevel(modem::level::Normal);
}

void TMain_Form::N1Click(TObject*) {
  // Also after Cancel; a refused entry confirms nothing, so the next Rover
  // test asks.
  Modem.PhoneNumberConfirmed = Modem.AskPhoneNumber();
}

void TMain_Form::NextelPhoneClick(TObject*) {
  NextelPhone->Checked = !NextelPhone->Checked;
  Modem.NextelPhone = NextelPhone->Checked;
}

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

modem::Outcome TMain_Form::Test1Click(TObject*) { return Rover.Run(); }

modem::Outcome TMain_Form::SavingSettingsTest1Click(TObject*) { return Settings.Run(); }

modem::Outcome TMain_Form::DataLinkTest1Click(TObject*) {
  // As the Rover test does: the number is asked for until it was confirmed.
  if (!Modem.PhoneNumberConfirmed) {
    Modem.AskPhoneNumber("Confirm Phone Number", "Phone Number to dial",
                         modem::Session::RefusedNumber::AskAgain);
    Modem.PhoneNumberConfirmed = true;
  }
  if (!Modem.PhoneNumberConfirmed) Modem.PhoneNumberConfirmed = Modem.AskPhoneNumber();
  return modem::DataLinkTest(Modem).Run();
}

}  // namespace lineprobe
