#include "callprobe/callprobe_main.h"

#include "callprobe/dial_procedure.h"
#include "forms/data_link_menu.h"
#include "forms/menu_table.h"
#include "forms/phone_menu.h"
#include "forms/past_reports.h"
#include "forms/save_timeline_menu.h"
#include "modem/data_link_test.h"

namespace callprobe {

using classlib::Application;
using classlib::TObject;

TMain_Form::TMain_Form() : forms::TModemForm(modem::Program::Callprobe) {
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
          Row{.depth = 1,
              .name = "N3",
              .caption = "&Nextel Phone",
              .field = &TMain_Form::N3,
              .onClick = &TMain_Form::N3Click},
          Row{.depth = 1, .name = "N2", .caption = "-", .field = &TMain_Form::N2},
          Row{.depth = 1, .part = MenuPart::SaveReport},
          Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddSaveTimelineItem<TMain_Form>},
          Row{.depth = 1, .part = MenuPart::Added, .add = &forms::AddPastReportsItem<TMain_Form>},
          Row{.depth = 1,
              .name = "Exit1",
              .caption = "E&xit",
              .field = &TMain_Form::Exit1,
              .onClick = &TMain_Form::Exit1Click},
          Row{.part = MenuPart::PortMenu},
          Row{.part = MenuPart::DetectMenu},
          Row{.name = "Test1",
              .caption = "D&ial",
              .field = &TMain_Form::Test1,
              .onTest = &TMain_Form::Dial1Click,
              .test = "Dial",
              .shortCut = "Ctrl+I"},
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

void TMain_Form::FormCreate(TObject*) { Modem.PhoneNumber = Options().defaultPhoneNumber; }

void TMain_Form::N1Click(TObject*) { Modem.AskPhoneNumber(); }

void TMain_Form::N3Click(TObject*) {
  N3->Checked = !N3->Checked;
  Modem.NextelPhone = N3->Checked;
}

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

modem::Outcome TMain_Form::Dial1Click(TObject*) { return DialProcedure(Modem).Run(); }

modem::Outcome TMain_Form::DataLinkTest1Click(TObject*) { return modem::DataLinkTest(Modem).Run(); }

}  // namespace callprobe
