// The Rover test's verdict: the call outcomes of one run turned into advice
// for the 4700 and 5700 receivers (cable, init string, the controller's flow
// control), two notes and the version line. A pure function of its inputs,
// so every case can be checked without a modem.
#pragma once

#include <string>
#include <vector>

namespace lineprobe {

/// The last line of the Rover test's report.
inline constexpr const char* kRoverTestVersion = "Dial Test Version 2.01";

/// What the Rover test's calls showed. A field is true when that call
/// connected and the answering system's "Welcome" arrived. Cleared at the
/// start of every run; nothing in a run sets one back to false.
struct RoverOutcomes {
  bool ConnectsWithoutDtr = false;  ///< DTR low, the modem's default mode
  bool IgnoreDtrWorks = false;      ///< DTR low after "AT &D0"
  bool ConnectsWithRtsLow = false;  ///< RTS low, no flow-control command
  bool ConnectsWithQ0 = false;      ///< RTS low after "AT\Q0"
  bool ConnectsWithH0R1 = false;    ///< RTS low after "AT &H0 &R1"
  bool ConnectsWithK0 = false;      ///< RTS low after "AT &K0"
};

/// Which way of switching flow control off the advice builds on.
enum class FlowControlResult { RtsLow, Q0, K0, H0R1, None };

/// The first call that worked of RTS low, \Q0, &K0, &H0 &R1, in that order:
/// &K0 goes before &H0 &R1 although the test tries &H0 &R1 first.
FlowControlResult ChooseFlowControl(const RoverOutcomes& outcomes);

/// The verdict's lines, from the opening blank to the version line, all
/// logged at every message level. `numericResults`: a reset saw numeric
/// result codes; `dsrNormal`: DSR was high with DTR high and stayed high when
/// DTR was lowered.
std::vector<std::string> RoverVerdict(const RoverOutcomes& outcomes, bool numericResults,
                                      bool dsrNormal);

/// The first advice line of `verdict` (RoverVerdict's lines): the test's headline.
std::string RoverVerdictHeadline(const std::vector<std::string>& verdict);

}  // namespace lineprobe
