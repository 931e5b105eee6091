#include "callprobe/dial_procedure.h"

#include "modem/call_control.h"

namespace callprobe {

modem::Outcome DialProcedure::Run() {
  // A dial cut short keeps its log as its report, as the other tests do.
  s_.KeepReportWhenCutShort();
  s_.ClearLog();
  if (!modem::EnsureDetected(s_)) return modem::NoModemOutcome(s_);
  s_.OpenPort();  // closes it first when the last dial left it open
  s_.Pause(100);
  s_.Step("Dial");
  modem::Outcome outcome = modem::Outcome::Failed("Did not connect");
  if (const modem::WaitResult dial = modem::DialServer(s_); !dial) {
    // The log says what the dial's rule says; the headline what the modem said.
    if (dial.progress != modem::CallProgress::None)
      outcome =
          modem::Outcome::Failed(modem::CallProgressHeadline(dial.progress, dial.progressAfterMs));
  } else {
    outcome = dial.Got(modem::kWelcome) ? modem::Outcome::Passed("Connected and got Welcome")
                                        : modem::Outcome::Failed("Connected but got no Welcome");
    s_.Pause(100);
    s_.Step("Hang up");
    modem::HangUp(s_);
  }
  s_.Log(kDialerVersion);
  return outcome;
}

}  // namespace callprobe
