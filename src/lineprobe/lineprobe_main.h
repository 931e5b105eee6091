// The Modem Tester window: the menu that picks the port, the detection speed
// and the options, and the two tests. The modem and its operations are the
// session's (modem::Session); the tests are procedures over it (RoverProcedure,
// SavingSettingsProcedure); this window wires its menu to them.
#pragma once

#include "classlib/classlib.h"
#include "forms/modem_form.h"
#include "lineprobe/rover_procedure.h"
#include "lineprobe/saving_settings_procedure.h"

namespace lineprobe {

class TMain_Form : public forms::TModemForm {
 public:
  /// Builds the window as designed and runs FormCreate.
  TMain_Form();

  // ---- The menu as designed ----
  classlib::TMenuItem* File1 = nullptr;
  classlib::TMenuItem* N1 = nullptr;  // "Phone Number"
  classlib::TMenuItem* N3 = nullptr;
  classlib::TMenuItem* NextelPhone = nullptr;
  classlib::TMenuItem* N2 = nullptr;
  classlib::TMenuItem* Exit1 = nullptr;
  classlib::TMenuItem* Test1 = nullptr;  // "Rover &Test"
  classlib::TMenuItem* SavingSettingsTest1 = nullptr;
  classlib::TMenuItem* Help1 = nullptr;
  classlib::TMenuItem* About1 = nullptr;

  /// The tests; the Rover test's outcomes outlast a run until the next one.
  RoverProcedure Rover{Modem};
  SavingSettingsProcedure Settings{Modem};

  // ---- Handlers (main thread) ----
  void FormCreate(classlib::TObject* Sender);
  /// Asks for the number to dial; Cancel keeps it but still confirms it;
  /// a refused entry leaves it unconfirmed, so the next Rover test asks.
  void N1Click(classlib::TObject* Sender);
  void NextelPhoneClick(classlib::TObject* Sender);
  void Exit1Click(classlib::TObject* Sender);
  /// The Rover test: dials under changing control lines, then the verdict,
  /// the report on the clipboard and the port closed.
  modem::Outcome Test1Click(classlib::TObject* Sender);
  /// Checks that S7 and S0 written with "AT &W" survive a reset and a power
  /// cycle, then restores them and copies the report to the clipboard.
  modem::Outcome SavingSettingsTest1Click(classlib::TObject* Sender);
  /// The Data Link Test: dials, sends corrections over the call and
  /// measures what comes back (modem/data_link_test.h).
  modem::Outcome DataLinkTest1Click(classlib::TObject* Sender);

 private:
  void BuildMenu();
};

}  // namespace lineprobe
