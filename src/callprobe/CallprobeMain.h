// The Modem Dial window: the plain calling partner of the suite. "D&ial"
// resets the modem, dials PhoneNumber, reports whether the call connected
// and whether the far end greeted with "Welcome", and hangs up. Reset, dial
// and hang-up are the shared operations of modem::TModemForm in this
// program's form; the window only wires its menu to them.
//
// Everything here runs on the main thread.
#pragma once

#include "classlib/classlib.h"
#include "modem/ModemForm.h"

namespace callprobe {

/// The last line of every dial that found a modem.
inline constexpr const char* kDialerVersion = "Dialer Version 1.00";

class TMain_Form : public modem::TModemForm {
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
  void Dial1Click(classlib::TObject* Sender);

 private:
  void BuildMenu();
};

}  // namespace callprobe
