#include "lineprobe/saving_settings_procedure.h"

#include <optional>

#include "modem/call_control.h"
#include "modem/replies.h"
#include "modem/strings.h"
#include "serial/comms.h"

namespace lineprobe {

using modem::ByteToText;

namespace {

// Commands and their time-outs (ms).
constexpr const char* kWrite = "AT &W";
constexpr unsigned kWriteMs = 5000;
constexpr const char* kReadS7 = "AT S7?";
constexpr const char* kReadS0 = "AT S0?";
constexpr unsigned kReadMs = 2000;
constexpr unsigned kSetMs = 1500;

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

const SavingSettingsProcedure::ReadBack SavingSettingsProcedure::kReadBacks[4] = {
    {true, true, kS0Mismatch, nullptr},
    {true, false, "Did not get correct auto answer (S0) value, Not expected", nullptr},
    {false, false, kS0Mismatch,
     "then this is most likely set to not auto answer. In this case failing this is expected"},
    {false, false, kS0Mismatch,
     "then this is most likely set to not auto answer. In this case this is expected"},
};

bool SavingSettingsProcedure::SettingsReadBack(SettingsRun& run, const ReadBack& how) {
  if (how.pauseBeforeS7) s_.Pause(100);
  const modem::WaitResult s7 = s_.SendCommand(kReadS7, kReadMs);
  if (!s7) {
    s_.Log("Error reading dial timeout (S7), aborting test");
    s_.Log("Read S7, Returned " + s7.replyText);
    return false;
  }
  if (modem::RegisterValue(s7.replyText) == run.s7Test) {
    s_.Log("Dial Time out setting checked");
  } else {
    run.s7Differed = true;
    s_.Log("Did not get correct dial timeout (S7) value");
    s_.Log("Read S7, Returned " + s7.replyText);
  }

  if (how.pauseBeforeS0) s_.Pause(100);
  const modem::WaitResult s0 = s_.SendCommand(kReadS0, kReadMs);
  if (!s0) {
    s_.Log("Error reading S0, aborting test");
    s_.Log("Read S0, Got " + s0.replyText);
    return false;
  }
  if (modem::RegisterValue(s0.replyText) == run.s0Test) {
    s_.Log("Did get correct auto answer value");
  } else {
    s_.Log(how.mismatchLine);
    s_.Log("Read S0, Got " + s0.replyText);
    if (how.noteLine != nullptr) {
      s_.Log(kSwitchNote);
      s_.Log(how.noteLine);
      s_.Log(kSavingWorksNote);
    }
  }
  return true;
}

bool SavingSettingsProcedure::ResetReporting() {
  // A reset that ends the test leaves the reports on.
  s_.SetLineReports(true);
  if (!modem::ResetModem(s_)) return false;
  s_.SetLineReports(false);
  return true;
}

bool SavingSettingsProcedure::SetDialTimeout(std::uint8_t value) {
  if (s_.SendCommand("AT S7=" + ByteToText(value), kSetMs)) {
    s_.Log("Dial Timeout set to " + ByteToText(value) + " Seconds");
    return true;
  }
  s_.Log("Does not support setting of dial time out, required for this test");
  s_.Log("   You must manually test the saving of settings");
  return false;
}

bool SavingSettingsProcedure::SetAutoAnswer(std::uint8_t value) {
  if (s_.SendCommand("AT S0=" + ByteToText(value), kSetMs)) {
    s_.Log("Auto Answer Set to " + ByteToText(value) + " rings");
    return true;
  }
  s_.Log("Does not support setting of auto answer, required for this test or to be a base");
  return false;
}

bool SavingSettingsProcedure::WriteSettings() {
  if (s_.SendCommand(kWrite, kWriteMs)) {
    s_.Log("Wrote Settings.");
    s_.Log("");
    return true;
  }
  s_.Log("Error writing settings, aborting test");
  return false;
}

modem::Outcome SavingSettingsProcedure::Run() {
  s_.KeepReportWhenCutShort();
  SettingsRun run;
  try {
    RunSettingsSteps(run);
  } catch (const serial::EComPort&) {
    // Nothing can be put back through a failed port: the person must know
    // the modem may keep the test values.
    if (run.testValuesStored) WarnNotRestored(run);
    throw;
  }
  // Exit (or a signal) must not leave the modem answering calls on its own
  // with a changed profile that the next run would take as the original.
  if (run.testValuesStored && s_.Terminated()) RestoreAfterExit(run);
  if (!s_.ModemDetected()) return modem::NoModemOutcome(s_);
  // Read-backs after a power cycle that never happened say nothing of the
  // modem's memory.
  if (!s_.PowerCycleFailure().empty())
    return modem::Outcome::Failed("The power was not cycled (the power-cycle command failed)");
  if (run.storeRefused || (run.finished && run.s7Differed))
    return modem::Outcome::Failed("Modem does not keep its settings");
  if (run.finished) return modem::Outcome::Passed("Modem keeps its settings");
  // An early end after the modem refused a command or did not answer; the
  // step says where, the log why.
  return modem::Outcome::Failed("Test could not be completed (" + s_.CurrentStep() + ")");
}

void SavingSettingsProcedure::RestoreAfterExit(const SettingsRun& run) {
  s_.Step("Putting the original settings back");
  // Its waits run to their end, so its lines report what the modem did.
  const auto finish = s_.FinishEvenAfterExit();
  s_.Log("");
  s_.Log("Test stopped with the test values stored, restoring the original settings");
  bool restored = false;
  if (s_.PortOpen()) {
    // The reply to the command that Exit cut short may still come (a slow
    // memory takes seconds to store): let it land first, within that
    // command's own time-out, so it answers nothing of ours.
    s_.AwaitCutReply();
    restored = s_.SendCommand("AT S7=" + ByteToText(run.s7Start), kSetMs) &&
               s_.SendCommand("AT S0=" + ByteToText(run.s0Start), kSetMs) &&
               s_.SendCommand(kWrite, kWriteMs);
  }
  if (restored) {
    s_.Log("Restored and stored the original settings: " + OriginalSettings(run));
    return;
  }
  WarnNotRestored(run);
}

std::string SavingSettingsProcedure::OriginalSettings(const SettingsRun& run) {
  return "dial timeout " + ByteToText(run.s7Start) + ", auto answer " + ByteToText(run.s0Start);
}

void SavingSettingsProcedure::WarnNotRestored(const SettingsRun& run) {
  const std::string warning =
      "Could not restore the original settings, the modem's stored settings may be changed "
      "(originally " +
      OriginalSettings(run) + ")";
  s_.Log(warning);
  s_.WarnAfterExit(warning);
}

void SavingSettingsProcedure::RunSettingsSteps(SettingsRun& run) {
  // No line changes reported but where the steps below say; a detection
  // first, unless one has succeeded already.
  s_.ClearLog();
  s_.SetLineReports(false);
  if (!modem::EnsureDetected(s_)) return;

  // Open at the last detection's speed and reset.
  s_.Step("Reset");
  s_.OpenPort();
  s_.Pause(100);
  s_.Log("");
  if (!ResetReporting()) return;
  s_.Log("");
  s_.Pause(100);
  s_.Pause(100);

  // Can the modem store its profile at all?
  s_.Step("Storing the profile");
  if (s_.SendCommand(kWrite, kWriteMs)) {
    s_.Log("Indicated supports writing of settings");
    s_.Log("");
  } else {
    s_.Log("Does not support writing of settings");
    s_.Log("   Use the init string to configure the modem");
    run.storeRefused = true;
    return;
  }

  // The starting values.
  s_.Step("Reading the starting values");
  s_.Pause(100);
  const modem::WaitResult startS7 = s_.SendCommand(kReadS7, kReadMs);
  if (!startS7) {
    s_.Log("Error reading dial timeout (S7), aborting test");
    s_.Log("Read S7, Returned " + startS7.replyText);
    return;
  }
  run.s7Start = modem::RegisterValue(startS7.replyText);
  s_.Log("Dial Time out setting " + ByteToText(run.s7Start));
  s_.Pause(100);
  const modem::WaitResult startS0 = s_.SendCommand(kReadS0, kReadMs);
  if (!startS0) {
    s_.Log("Error reading S0, aborting test");
    s_.Log("Read S0, Got " + startS0.replyText);
    return;
  }
  run.s0Start = modem::RegisterValue(startS0.replyText);
  s_.Log("Orginal auto answer value " + ByteToText(run.s0Start));

  // The test values, set but not stored.
  s_.Step("Setting the test values");
  run.s0Test = PlusOne(run.s0Start);
  run.s7Test = PlusOne(run.s7Start);
  s_.Pause(100);
  if (!SetDialTimeout(run.s7Test)) return;
  s_.Pause(100);
  if (!SetAutoAnswer(run.s0Test)) return;

  // Read back before and after storing.
  s_.Step("Storing the test values");
  if (!SettingsReadBack(run, kReadBacks[0])) return;
  s_.Pause(100);
  // Counted as stored once sent: a modem may still be writing its memory
  // when Exit ends the wait for its answer.
  run.testValuesStored = true;
  if (!WriteSettings()) return;
  if (!SettingsReadBack(run, kReadBacks[1])) return;

  // After a reset.
  s_.Step("Reading back after a reset");
  s_.Log("");
  s_.Log("Modem Reseting");
  if (!ResetReporting()) return;
  s_.Log("");
  if (!SettingsReadBack(run, kReadBacks[2])) return;

  // After the user has switched the modem off and on.
  // The box is modal, so line changes meanwhile are reported as they happen;
  // a detection that fails after it leaves the reports on.
  s_.Step("Power cycle");
  s_.Log("");
  s_.Log("Waiting for power cycle of modem.");
  s_.SetLineReports(true);
  s_.ConfirmPowerCycle();  // a failure is the session's to note
  if (!s_.DetectModem()) {
    s_.Log("Could not detect modem after power cycle. Test aborted");
    return;
  }
  s_.Log("Detected modem after power cycle.");
  s_.Log("");
  s_.SetLineReports(false);
  s_.Log("");
  if (!modem::ResetModem(s_)) {
    s_.Log("Could not reset modem after restart");
    return;
  }
  if (!SettingsReadBack(run, kReadBacks[3])) return;

  // Auto-answer off, not stored, must read 0 after a reset only if
  // no switch fixes it.
  s_.Step("Auto-answer off");
  s_.Log("");
  s_.Log("Testing turning auto answer off.");
  s_.Log("");
  if (!s_.SendCommand("AT S0=0", kSetMs)) {
    s_.Log("Setting failed,aborting test");
    return;
  }
  s_.Log("Auto Answer Set to 0 rings (Do not answer)");
  s_.Log("");
  if (!ResetReporting()) return;
  s_.Log("");
  const modem::WaitResult off = s_.SendCommand(kReadS0, kReadMs);
  if (!off) {
    s_.Log("Error reading S0, aborting test");
    s_.Log("Read S0, Got " + off.replyText);
    return;
  }
  if (const std::uint8_t s0 = modem::RegisterValue(off.replyText); s0 == 0) {
    s_.Log("Did get correct auto answer value");
  } else {
    s_.Log(kS0Mismatch);
    s_.Log("Read S0, Got " + ByteToText(s0) + " Should have been zero");
    s_.Log(kSwitchNote);
    s_.Log("then this is most likely set to auto answer. In this case this is expected");
    s_.Log(kSavingWorksNote);
    s_.Log("");
  }

  // Restore and store the starting values.
  s_.Step("Restoring the starting values");
  s_.Log("");
  s_.Log("Restoring modem to orginal settings");
  s_.Log("");
  if (!SetDialTimeout(run.s7Start)) return;
  if (!SetAutoAnswer(run.s0Start)) return;
  if (!WriteSettings()) return;
  run.testValuesStored = false;

  // The report.
  run.finished = true;
  s_.Log("");
  s_.Log(kSettingsTestVersion);
  s_.FinishReport();
  s_.Pause(1000);
  s_.ClosePort();
}

}  // namespace lineprobe
