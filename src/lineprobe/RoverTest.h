// The Rover test: qualifies the attached modem as the calling end of a
// receiver data link. It confirms the number, makes sure a modem was
// detected, probes which AT commands the modem takes, dials the answering
// system once to prove the link, then dials again with DTR low (default and
// ignore-DTR mode) and with RTS low (no command, then after "AT\Q0",
// "AT &H0 &R1" and "AT &K0"), recording which calls got "Welcome". The
// verdict turns those outcomes into advice, the log goes to the clipboard
// and the port is closed.
//
// Runs on the main thread inside the menu handler; its waits keep the
// window alive. A stage that cannot go on ends the run at once and leaves
// the port open, so the log and the lines show where it stopped.
#pragma once

#include "lineprobe/RoverVerdict.h"

namespace lineprobe {

class TMain_Form;

/// Runs the Rover test on `form`, recording the calls in `outcomes` (cleared
/// first, together with the form's NumericResults).
void RunRoverTest(TMain_Form& form, RoverOutcomes& outcomes);

}  // namespace lineprobe
