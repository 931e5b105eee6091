#include "answerprobe/answerprobe_main.h"

#include "forms/menu_table.h"
#include "forms/phone_menu.h"
#include "forms/past_reports.h"
#include "forms/save_timeline_menu.h"

namespace answerprobe {

using classlib::Application;
using classlib::TMenuItem;
using classlib::TObject;

TMain_Form::TMain_Form() : forms::TModemForm(modem::Program::Answerprobe) {
  BuildMenu();
  FormCreate(this);
}

void TMain_Form::BuildMenu() {
  using Row = forms::MenuRow<TMain_Form>;
  using forms::MenuPart;
  // The answer options are hidden: in use their defaults apply. The delays'
  // marks are kept exclusive by their handlers, not by a menu group; one is
  // drawn as a bullet.
  auto delay = [](const char* name, const char* caption, TMenuItem* TMain_Form::*field,
                  void (TMain_Form::*onClick)(TObject*), bool checked, bool radio) {
    return Row{.depth = 1,
               .name = name,
               .caption = caption,
               .field = field,
               .onClick = onClick,
               .visible = false,
               .checked = checked,
               .radio = radio};
  };
  forms::BuildMenu<TMain_Form>(
      *this,
      {
          Row{.name = "File1", .caption = "File", .field = &TMain_Form::File1},
          Row{.depth = 1,
              .name = "ModemanswersonRing3",
              .caption = "Modem answers on Ring 3",
              .field = &TMain_Form::ModemanswersonRing3,
              .onClick = &TMain_Form::ModemanswersonRing3Click,
              .visible = false},
          Row{.depth = 1, .name = "N1", .caption = "-", .field = &TMain_Form::N1, .visible = false},
          delay("ModemTakes05secondstoanswerafterring",
                "Modem Takes 0.5 seconds to answer after ring",
                &TMain_Form::ModemTakes05secondstoanswerafterring,
                &TMain_Form::ModemTakes05secondstoanswerafterringClick, true, false),
          delay("ModemTakes35secondstoanswerafterring",
                "Modem Takes 3.5 seconds to answer after ring",
                &TMain_Form::ModemTakes35secondstoanswerafterring,
                &TMain_Form::ModemTakes35secondstoanswerafterringClick, false, false),
          delay("ModemTakes65secondstoanswerafterring",
                "Modem Takes 6.5 seconds to answer after ring",
                &TMain_Form::ModemTakes65secondstoanswerafterring,
                &TMain_Form::ModemTakes65secondstoanswerafterringClick, false, false),
          delay("ModemTakes105secondstoanswerafterring",
                "Modem Takes 10.5 seconds to answer after ring",
                &TMain_Form::ModemTakes105secondstoanswerafterring,
                &TMain_Form::ModemTakes105secondstoanswerafterringClick, false, true),
          delay("ModemTakes155secondstoanswerafterring",
                "Modem Takes 15.5 seconds to answer after ring",
                &TMain_Form::ModemTakes155secondstoanswerafterring,
                &TMain_Form::ModemTakes155secondstoanswerafterringClick, false, false),
          Row{.depth = 1, .name = "N2", .caption = "-", .field = &TMain_Form::N2},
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
              .caption = "&Wait For Connection",
              .field = &TMain_Form::Test1,
              .shortCut = "Ctrl+I"},
          Row{.depth = 1,
              .name = "Normal1",
              .caption = "&Normaly",
              .field = &TMain_Form::Normal1,
              .onTest = &TMain_Form::Normal1Click,
              .test = "Answer test, normal"},
          Row{.depth = 1,
              .name = "SendDataWhileAnswering1",
              .caption = "&Send Data While Answering",
              .field = &TMain_Form::SendDataWhileAnswering1,
              .onTest = &TMain_Form::SendDataWhileAnswering1Click,
              .test = "Answer test, sending data while answering"},
          Row{.depth = 1,
              .name = "AnswerwithLowDTR1",
              .caption = "Answer with &Low DTR",
              .field = &TMain_Form::AnswerwithLowDTR1,
              .onTest = &TMain_Form::AnswerwithLowDTR1Click,
              .test = "Answer test, DTR low"},
          Row{.depth = 1,
              .name = "AnswerWithDTRignored1",
              .caption = "Answer With DTR &ignored",
              .field = &TMain_Form::AnswerWithDTRignored1,
              .onTest = &TMain_Form::AnswerWithDTRignored1Click,
              .test = "Answer test, DTR ignored"},
          Row{.depth = 1, .name = "N3", .caption = "-", .field = &TMain_Form::N3},
          Row{.depth = 1,
              .name = "ServeAsBase1",
              .caption = "Serve As &Base",
              .field = &TMain_Form::ServeAsBase1,
              .onTest = &TMain_Form::ServeAsBase1Click,
              .test = kBaseServiceTest},
          Row{.part = MenuPart::Added, .add = &forms::AddPhoneMenu<TMain_Form>},
          Row{.name = "Help1", .caption = "Help", .field = &TMain_Form::Help1},
          Row{.depth = 1,
              .name = "About1",
              .caption = "&About",
              .field = &TMain_Form::About1,
              .onClick = &TMain_Form::About1Click},
      });
  delayItems_ = {ModemTakes05secondstoanswerafterring, ModemTakes35secondstoanswerafterring,
                 ModemTakes65secondstoanswerafterring, ModemTakes105secondstoanswerafterring,
                 ModemTakes155secondstoanswerafterring};
}

void TMain_Form::FormCreate(TObject*) {}

void TMain_Form::ModemanswersonRing3Click(TObject*) {
  ModemanswersonRing3->Checked = !ModemanswersonRing3->Checked;
}

void TMain_Form::SelectAnswerDelay(std::size_t index) {
  for (std::size_t i = 0; i < delayItems_.size(); ++i) delayItems_[i]->Checked = i == index;
}

void TMain_Form::ModemTakes05secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(0); }
void TMain_Form::ModemTakes35secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(1); }
void TMain_Form::ModemTakes65secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(2); }
void TMain_Form::ModemTakes105secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(3); }
void TMain_Form::ModemTakes155secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(4); }

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

modem::Outcome TMain_Form::RunAnswerTest(std::uint8_t mode) {
  AnswerChoices choices;
  choices.answersOnRing3 = ModemanswersonRing3->Checked;
  for (std::size_t i = 0; i < delayItems_.size(); ++i)
    choices.answerDelays[i] = delayItems_[i]->Checked;
  // The test may clear "answers on ring 3"; the mark follows also when the
  // port failed on the way.
  struct ShowRing3 {
    TMenuItem* item;
    const AnswerChoices& choices;
    ~ShowRing3() { item->Checked = choices.answersOnRing3; }
  } show{ModemanswersonRing3, choices};
  return AnswerProcedure(Modem, choices).Run(mode);
}

modem::Outcome TMain_Form::Normal1Click(TObject*) { return RunAnswerTest(kNormal); }
modem::Outcome TMain_Form::SendDataWhileAnswering1Click(TObject*) {
  return RunAnswerTest(kSendDataWhileAnswering);
}
modem::Outcome TMain_Form::AnswerwithLowDTR1Click(TObject*) {
  return RunAnswerTest(kAnswerWithLowDtr);
}
modem::Outcome TMain_Form::AnswerWithDTRignored1Click(TObject*) {
  return RunAnswerTest(kAnswerWithDtrIgnored);
}

modem::Outcome TMain_Form::ServeAsBase1Click(TObject*) {
  BaseService service(Modem, CallTimeOfDay,
                      [this](const CallTally& tally) { ShowTally(TallyText(tally)); });
  return service.Run();
}

}  // namespace answerprobe
