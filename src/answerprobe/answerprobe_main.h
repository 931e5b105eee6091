// The Modem Answer window: its menu holds the answer options and starts the
// answer test (AnswerProcedure) in one of four modes over the window's session,
// or serves every call as the base service (BaseService) until Exit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "answerprobe/answer_procedure.h"
#include "answerprobe/base_service.h"
#include "classlib/classlib.h"
#include "forms/modem_form.h"

namespace answerprobe {

class TMain_Form : public forms::TModemForm {
 public:
  /// Builds the window as designed and runs FormCreate.
  TMain_Form();

  // ---- The menu as designed ----
  classlib::TMenuItem* File1 = nullptr;
  classlib::TMenuItem* ModemanswersonRing3 = nullptr;
  classlib::TMenuItem* N1 = nullptr;
  classlib::TMenuItem* ModemTakes05secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes35secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes65secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes105secondstoanswerafterring = nullptr;
  classlib::TMenuItem* ModemTakes155secondstoanswerafterring = nullptr;
  classlib::TMenuItem* N2 = nullptr;
  classlib::TMenuItem* Exit1 = nullptr;
  classlib::TMenuItem* Test1 = nullptr;  // "&Wait For Connection"
  classlib::TMenuItem* Normal1 = nullptr;
  classlib::TMenuItem* SendDataWhileAnswering1 = nullptr;
  classlib::TMenuItem* AnswerwithLowDTR1 = nullptr;
  classlib::TMenuItem* AnswerWithDTRignored1 = nullptr;
  classlib::TMenuItem* N3 = nullptr;
  classlib::TMenuItem* ServeAsBase1 = nullptr;  // "Serve As Base": the base service
  classlib::TMenuItem* Help1 = nullptr;
  classlib::TMenuItem* About1 = nullptr;

  // ---- Handlers (main thread) ----
  void FormCreate(classlib::TObject* Sender);
  void ModemanswersonRing3Click(classlib::TObject* Sender);
  void ModemTakes05secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes35secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes65secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes105secondstoanswerafterringClick(classlib::TObject* Sender);
  void ModemTakes155secondstoanswerafterringClick(classlib::TObject* Sender);
  void Exit1Click(classlib::TObject* Sender);
  modem::Outcome Normal1Click(classlib::TObject* Sender);
  modem::Outcome SendDataWhileAnswering1Click(classlib::TObject* Sender);
  modem::Outcome AnswerwithLowDTR1Click(classlib::TObject* Sender);
  modem::Outcome AnswerWithDTRignored1Click(classlib::TObject* Sender);
  /// The base service on the chosen port until Exit; the status counts the calls.
  modem::Outcome ServeAsBase1Click(classlib::TObject* Sender);

  /// The time of day a served call's log line shows (tests put their own here).
  std::function<std::string()> CallTimeOfDay = &LocalTimeOfDay;

  /// The answer test in `mode` (0..3; anything else is a range error) with
  /// the options the menu holds. Returns when the test has ended, early or not.
  modem::Outcome RunAnswerTest(std::uint8_t mode);

 private:
  void BuildMenu();
  /// Moves the delay check mark to item `index` (0.5, 3.5, 6.5, 10.5, 15.5 s).
  void SelectAnswerDelay(std::size_t index);

  std::array<classlib::TMenuItem*, 5> delayItems_{};
};

}  // namespace answerprobe
