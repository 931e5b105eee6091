// The Modem Tester window: the menu that picks the port, the detection speed
// and the options, and the two tests. The shared operations (detection,
// reset, dialling, the log) live in modem::TModemForm; this window wires its
// menu to them and holds the tests' own procedures.
#pragma once

#include <cstdint>
#include <string>

#include "classlib/classlib.h"
#include "lineprobe/RoverVerdict.h"
#include "modem/ModemForm.h"

namespace lineprobe {

/// The last line of the Saving Settings test's report.
inline constexpr const char* kSettingsTestVersion = "Settings Test Version 1.10";

/// The Rover test's outcome fields (and NumericResults of the base) are the
/// window's own: they outlast a run until the next one clears them.
class TMain_Form : public modem::TModemForm, public RoverOutcomes {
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

  /// The user has entered or confirmed PhoneNumber in this run.
  bool PhoneNumberConfirmed = false;

  // ---- Handlers (main thread) ----
  void FormCreate(classlib::TObject* Sender);
  /// Asks for the number to dial; Cancel keeps it but still confirms it.
  void N1Click(classlib::TObject* Sender);
  void NextelPhoneClick(classlib::TObject* Sender);
  void Exit1Click(classlib::TObject* Sender);
  /// The Rover test (RoverTest.h): dials under changing control lines, then
  /// the verdict, the report on the clipboard and the port closed.
  void Test1Click(classlib::TObject* Sender);
  /// Checks that S7 and S0 written with "AT &W" survive a reset and a power
  /// cycle, then restores them and copies the report to the clipboard.
  void SavingSettingsTest1Click(classlib::TObject* Sender);

 private:
  /// The Saving Settings test's values of one run.
  struct SettingsRun {
    std::uint8_t s7Start = 0, s0Start = 0, s7Test = 0, s0Test = 0;
    /// The test values are stored in the modem's profile right now.
    bool testValuesStored = false;
  };
  /// How one read-back of the Saving Settings test differs from the others.
  struct ReadBack {
    bool pauseBeforeS7;
    bool pauseBeforeS0;
    const char* mismatchLine;  // the first line logged when S0 differs
    const char* noteLine;      // the second note line, or null for no notes
  };
  static const ReadBack kReadBacks[4];

  void BuildMenu();
  /// Runs the Saving Settings test; returns at its end, early or not. After
  /// Exit with the test values stored, stores the starting values again.
  void RunSettingsTest();
  /// The test's steps; `run` says what is stored in the modem when they end.
  void RunSettingsSteps(SettingsRun& run);
  /// Stores the starting values again after Exit cut the test short.
  void RestoreAfterExit(const SettingsRun& run);
  /// The register value in ReplyText after an "AT Sn?" answered OK.
  std::uint8_t RegisterFromReply() const;
  /// One read-back; false when the test ends.
  bool SettingsReadBack(const SettingsRun& run, const ReadBack& how);
  /// "AT S7=" / "AT S0=" / "AT &W" with their lines; false when the test ends.
  bool SetDialTimeout(std::uint8_t value);
  bool SetAutoAnswer(std::uint8_t value);
  bool WriteSettings();
};

}  // namespace lineprobe
