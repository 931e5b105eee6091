// The Saving Settings test: S7 (dial time-out) and S0 (auto-answer rings)
// serve as markers. Each is set to its value plus one and stored with
// "AT &W", then read back after storing, after a reset and after a power
// cycle; S0=0 is read back after a reset without storing; the starting
// values are restored and stored again.
//
// Every line here is logged at every message level. A refused command ends
// the test at once: no clipboard copy, and the port stays as it is, so the
// log shows the modem's state where it stopped. Line changes are reported
// during the resets and the power cycle only; an end in one of them leaves
// them reported.
#pragma once

#include <cstdint>

#include "modem/session.h"

namespace lineprobe {

/// The last line of the Saving Settings test's report.
inline constexpr const char* kSettingsTestVersion = "Settings Test Version 1.10";

class SavingSettingsProcedure {
 public:
  explicit SavingSettingsProcedure(modem::Session& session) : s_(session) {}

  /// Runs the test; returns at its end, early or not. After Exit with the
  /// test values stored, stores the starting values again. How it came out:
  /// the modem keeps its settings when the stored dial time-out (S7) read
  /// back right after storing, a reset and a power cycle (S0 may be fixed by
  /// a switch); it does not when "AT &W" is refused or S7 came back wrong.
  modem::Outcome Run();

 private:
  /// The values of one run.
  struct SettingsRun {
    std::uint8_t s7Start = 0, s0Start = 0, s7Test = 0, s0Test = 0;
    /// The test values are stored in the modem's profile right now.
    bool testValuesStored = false;
    /// What the run found: the profile cannot be stored, an S7 read-back
    /// differed, the run reached its report.
    bool storeRefused = false, s7Differed = false, finished = false;
  };
  /// How one read-back differs from the others.
  struct ReadBack {
    bool pauseBeforeS7;
    bool pauseBeforeS0;
    const char* mismatchLine;  // the first line logged when S0 differs
    const char* noteLine;      // the second note line, or null for no notes
  };
  static const ReadBack kReadBacks[4];

  /// The test's steps; `run` says what is stored in the modem when they end.
  void RunSettingsSteps(SettingsRun& run);
  /// Stores the starting values again after Exit cut the test short.
  void RestoreAfterExit(const SettingsRun& run);
  /// "dial timeout 50, auto answer 0": the values the test found.
  static std::string OriginalSettings(const SettingsRun& run);
  /// Says, in the log and to the person, that the test values may still be
  /// stored (the restore failed, or the port did).
  void WarnNotRestored(const SettingsRun& run);
  /// The reset with line changes reported meanwhile; a reset that ends the
  /// test leaves them reported.
  bool ResetReporting();
  /// One read-back; false when the test ends.
  bool SettingsReadBack(SettingsRun& run, const ReadBack& how);
  /// "AT S7=" / "AT S0=" / "AT &W" with their lines; false when the test ends.
  bool SetDialTimeout(std::uint8_t value);
  bool SetAutoAnswer(std::uint8_t value);
  bool WriteSettings();

  modem::Session& s_;
};

}  // namespace lineprobe
