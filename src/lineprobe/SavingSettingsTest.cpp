// The Saving Settings test: S7 (dial time-out) and S0 (auto-answer rings)
// serve as markers. Each is set to its value plus one and stored with
// "AT &W", then read back after storing, after a reset and after a power
// cycle; S0=0 is read back after a reset without storing; the starting
// values are restored and stored again.
//
// Every line here is logged at every message level. A refused command ends
// the test at once: no clipboard copy, and the port and TestRunning stay as
// they are, so the log shows the modem's state where it stopped.
#include "lineprobe/LineprobeMain.h"

#include <iostream>

#include "modem/Prompts.h"
#include "modem/Strings.h"

namespace lineprobe {

using classlib::Application;
using modem::ByteToText;

namespace {

// Commands and their time-outs (ms).
constexpr const char* kWrite = "AT &W";
constexpr unsigned kWriteMs = 5000;
constexpr const char* kReadS7 = "AT S7?";
constexpr const char* kReadS0 = "AT S0?";
constexpr unsigned kReadMs = 2000;
constexpr unsigned kSetMs = 1500;

using modem::kPowerCycleCaption;
using modem::kPowerCycleText;

constexpr const char* kS0Mismatch = "Did not get correct auto answer (S0) value";
constexpr const char* kSwitchNote = "Note: if your modem has a dip switch setting for Auto Answer";
constexpr const char* kSavingWorksNote =
    "If the setting of the dial timeout worked, then the saving of settings works";

// A start value of 255 leaves no room for the test value: the range error
// ends the test before anything is written.
std::uint8_t PlusOne(std::uint8_t value) {
  if (value == 255) throw classlib::ERangeError();
  return static_cast<std::uint8_t>(value + 1);
}

}  // namespace

const TMain_Form::ReadBack TMain_Form::kReadBacks[4] = {
    {true, true, kS0Mismatch, nullptr},
    {true, false, "Did not get correct auto answer (S0) value, Not expected", nullptr},
    {false, false, kS0Mismatch,
     "then this is most likely set to not auto answer. In this case failing this is expected"},
    {false, false, kS0Mismatch,
     "then this is most likely set to not auto answer. In this case this is expected"},
};

void TMain_Form::SavingSettingsTest1Click(classlib::TObject*) { RunSettingsTest(); }

std::uint8_t TMain_Form::RegisterFromReply() const {
  return modem::TextToByte(modem::StripControlChars(ReplyText));
}

bool TMain_Form::SettingsReadBack(const SettingsRun& run, const ReadBack& how) {
  if (how.pauseBeforeS7) Pause(100);
  if (!SendCommand(kReadS7, kReadMs)) {
    Log("Error reading dial timeout (S7), aborting test");
    Log("Read S7, Returned " + ReplyText);
    return false;
  }
  if (RegisterFromReply() == run.s7Test) {
    Log("Dial Time out setting checked");
  } else {
    Log("Did not get correct dial timeout (S7) value");
    Log("Read S7, Returned " + ReplyText);
  }

  if (how.pauseBeforeS0) Pause(100);
  if (!SendCommand(kReadS0, kReadMs)) {
    Log("Error reading S0, aborting test");
    Log("Read S0, Got " + ReplyText);
    return false;
  }
  if (RegisterFromReply() == run.s0Test) {
    Log("Did get correct auto answer value");
  } else {
    Log(how.mismatchLine);
    Log("Read S0, Got " + ReplyText);
    if (how.noteLine != nullptr) {
      Log(kSwitchNote);
      Log(how.noteLine);
      Log(kSavingWorksNote);
    }
  }
  return true;
}

bool TMain_Form::SetDialTimeout(std::uint8_t value) {
  if (SendCommand("AT S7=" + ByteToText(value), kSetMs)) {
    Log("Dial Timeout set to " + ByteToText(value) + " Seconds");
    return true;
  }
  Log("Does not support setting of dial time out, required for this test");
  Log("   You must manually test the saving of settings");
  return false;
}

bool TMain_Form::SetAutoAnswer(std::uint8_t value) {
  if (SendCommand("AT S0=" + ByteToText(value), kSetMs)) {
    Log("Auto Answer Set to " + ByteToText(value) + " rings");
    return true;
  }
  Log("Does not support setting of auto answer, required for this test or to be a base");
  return false;
}

bool TMain_Form::WriteSettings() {
  if (SendCommand(kWrite, kWriteMs)) {
    Log("Wrote Settings.");
    Log("");
    return true;
  }
  Log("Error writing settings, aborting test");
  return false;
}

void TMain_Form::RunSettingsTest() {
  SettingsRun run;
  RunSettingsSteps(run);
  // Exit (or a signal) must not leave the modem answering calls on its own
  // with a changed profile that the next run would take as the original.
  if (run.testValuesStored && Application->Terminated()) RestoreAfterExit(run);
}

void TMain_Form::RestoreAfterExit(const SettingsRun& run) {
  const std::string original =
      "dial timeout " + ByteToText(run.s7Start) + ", auto answer " + ByteToText(run.s0Start);
  Step("Putting the original settings back");
  Log("");
  Log("Test stopped with the test values stored, restoring the original settings");
  bool restored = false;
  if (ComPort->Connected()) {
    // The reply to the command that Exit cut short may still come: let it
    // land before the first wait here, so it answers nothing of ours.
    Pause(1000);
    WaitThroughExit = true;
    try {
      restored = SendCommand("AT S7=" + ByteToText(run.s7Start), kSetMs) &&
                 SendCommand("AT S0=" + ByteToText(run.s0Start), kSetMs) &&
                 SendCommand(kWrite, kWriteMs);
    } catch (...) {
      WaitThroughExit = false;
      throw;
    }
    WaitThroughExit = false;
  }
  if (restored) {
    Log("Restored and stored the original settings: " + original);
    return;
  }
  const std::string warning =
      "Could not restore the original settings, the modem's stored settings may be changed "
      "(originally " +
      original + ")";
  Log(warning);
  std::cerr << warning << std::endl;
}

void TMain_Form::RunSettingsSteps(SettingsRun& run) {
  // A detection first, unless one has succeeded already.
  ClearLog();
  TestRunning = false;
  if (!EnsureDetected()) return;

  // Open at the last detection's speed and reset.
  Step("Reset");
  OpenPort();
  Pause(100);
  Log("");
  TestRunning = true;
  if (!ResetModem()) return;
  TestRunning = false;
  Log("");
  Pause(100);
  Pause(100);

  // Can the modem store its profile at all?
  Step("Storing the profile");
  if (SendCommand(kWrite, kWriteMs)) {
    Log("Indicated supports writing of settings");
    Log("");
  } else {
    Log("Does not support writing of settings");
    Log("   Use the init string to configure the modem");
    return;
  }

  // The starting values.
  Step("Reading the starting values");
  Pause(100);
  if (!SendCommand(kReadS7, kReadMs)) {
    Log("Error reading dial timeout (S7), aborting test");
    Log("Read S7, Returned " + ReplyText);
    return;
  }
  run.s7Start = RegisterFromReply();
  Log("Dial Time out setting " + ByteToText(run.s7Start));
  Pause(100);
  if (!SendCommand(kReadS0, kReadMs)) {
    Log("Error reading S0, aborting test");
    Log("Read S0, Got " + ReplyText);
    return;
  }
  run.s0Start = RegisterFromReply();
  Log("Orginal auto answer value " + ByteToText(run.s0Start));

  // The test values, set but not stored.
  Step("Setting the test values");
  run.s0Test = PlusOne(run.s0Start);
  run.s7Test = PlusOne(run.s7Start);
  Pause(100);
  if (!SetDialTimeout(run.s7Test)) return;
  Pause(100);
  if (!SetAutoAnswer(run.s0Test)) return;

  // Read back before and after storing.
  Step("Storing the test values");
  if (!SettingsReadBack(run, kReadBacks[0])) return;
  Pause(100);
  if (!WriteSettings()) return;
  run.testValuesStored = true;
  if (!SettingsReadBack(run, kReadBacks[1])) return;

  // After a reset.
  Step("Reading back after a reset");
  Log("");
  Log("Modem Reseting");
  TestRunning = true;
  if (!ResetModem()) return;
  TestRunning = false;
  Log("");
  if (!SettingsReadBack(run, kReadBacks[2])) return;

  // After the user has switched the modem off and on.
  // The box is modal, so line changes meanwhile are reported as they happen.
  Step("Power cycle");
  Log("");
  Log("Waiting for power cycle of modem.");
  TestRunning = true;
  Application->MessageBox(kPowerCycleText, kPowerCycleCaption,
                          classlib::MB_OK | classlib::MB_ICONWARNING);
  if (!DetectModem()) {
    Log("Could not detect modem after power cycle. Test aborted");
    return;
  }
  Log("Detected modem after power cycle.");
  Log("");
  TestRunning = false;
  Log("");
  if (!ResetModem()) {
    Log("Could not reset modem after restart");
    return;
  }
  if (!SettingsReadBack(run, kReadBacks[3])) return;

  // Auto-answer off, not stored, must read 0 after a reset only if
  // no switch fixes it.
  Step("Auto-answer off");
  Log("");
  Log("Testing turning auto answer off.");
  Log("");
  if (!SendCommand("AT S0=0", kSetMs)) {
    Log("Setting failed,aborting test");
    return;
  }
  Log("Auto Answer Set to 0 rings (Do not answer)");
  Log("");
  TestRunning = true;
  if (!ResetModem()) return;
  TestRunning = false;
  Log("");
  if (!SendCommand(kReadS0, kReadMs)) {
    Log("Error reading S0, aborting test");
    Log("Read S0, Got " + ReplyText);
    return;
  }
  if (const std::uint8_t s0 = RegisterFromReply(); s0 == 0) {
    Log("Did get correct auto answer value");
  } else {
    Log(kS0Mismatch);
    Log("Read S0, Got " + ByteToText(s0) + " Should have been zero");
    Log(kSwitchNote);
    Log("then this is most likely set to auto answer. In this case this is expected");
    Log(kSavingWorksNote);
    Log("");
  }

  // Restore and store the starting values.
  Step("Restoring the starting values");
  Log("");
  Log("Restoring modem to orginal settings");
  Log("");
  if (!SetDialTimeout(run.s7Start)) return;
  if (!SetAutoAnswer(run.s0Start)) return;
  if (!WriteSettings()) return;
  run.testValuesStored = false;

  // The report.
  Log("");
  Log(kSettingsTestVersion);
  FinishReport();
  Pause(1000);
  ClosePort();
}

}  // namespace lineprobe
