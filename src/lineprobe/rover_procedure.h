// The Rover test: qualifies the attached modem as the calling end of a
// receiver data link. It confirms the number, makes sure a modem was
// detected, probes which AT commands the modem takes, dials the answering
// system once to prove the link, then dials again with DTR low (default and
// ignore-DTR mode) and with RTS low (no command, then after "AT\Q0",
// "AT &H0 &R1" and "AT &K0"), recording which calls got "Welcome". The
// verdict turns those outcomes into advice, the log goes to the clipboard
// and the port is closed.
//
// Runs on the session's thread; its waits handle the host's messages. A stage that cannot go on
// ends the run at once and leaves the port open, so the log and the lines show where it stopped.
#pragma once

#include "lineprobe/rover_verdict.h"
#include "modem/session.h"

namespace lineprobe {

class RoverProcedure {
 public:
  explicit RoverProcedure(modem::Session& session) : session_(session) {}

  /// Runs the test, recording the calls in Outcomes (cleared first, together
  /// with the session's NumericResults). Returns at its end, early or not,
  /// how it came out: passed with the verdict's first advice line, or failed
  /// with what ended it early.
  modem::Outcome Run();
  /// What the last run's calls showed; they outlast it until the next run.
  const RoverOutcomes& Outcomes() const { return outcomes_; }

 private:
  modem::Session& session_;
  RoverOutcomes outcomes_;
};

}  // namespace lineprobe
