// The Modem Dial window: the plain calling partner of the suite. "D&ial"
// runs the dial (DialProcedure) over the window's session; the window only wires
// its menu to it.
#pragma once

#include "callprobe/dial_procedure.h"
#include "classlib/classlib.h"
#include "forms/modem_form.h"

namespace callprobe {

class TMain_Form : public forms::TModemForm {
 public:
  /// Builds the window as designed and runs FormCreate.
  TMain_Form();

  // ---- The menu as designed ----
  classlib::TMenuItem* File1 = nullptr;
  classlib::TMenuItem* N1 = nullptr;  // "Phone Number"
  classlib::TMenuItem* N3 = nullptr;  // "Nextel Phone"
  classlib::TMenuItem* N2 = nullptr;
  classlib::TMenuItem* Exit1 = nullptr;
  classlib::TMenuItem* Test1 = nullptr;  // "D&ial", a command on the menu bar
  classlib::TMenuItem* Help1 = nullptr;
  classlib::TMenuItem* About1 = nullptr;

  // ---- Handlers (main thread) ----
  void FormCreate(classlib::TObject* Sender);
  /// Asks for the number to dial; Cancel keeps the current one.
  void N1Click(classlib::TObject* Sender);
  /// Toggles the Nextel Phone mark (reset with "ATZ" instead of "ATZ0").
  void N3Click(classlib::TObject* Sender);
  void Exit1Click(classlib::TObject* Sender);
  /// One dial: detect if needed, open, reset, dial, hang up if connected.
  /// The port stays open afterwards.
  modem::Outcome Dial1Click(classlib::TObject* Sender);
  /// The Data Link Test: dials, sends corrections over the call and
  /// measures what comes back (modem/data_link_test.h).
  modem::Outcome DataLinkTest1Click(classlib::TObject* Sender);

 private:
  void BuildMenu();
};

}  // namespace callprobe
