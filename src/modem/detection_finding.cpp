#include "modem/detection_finding.h"

namespace modem {

std::string DescribeNoModem(bool replied, bool cts, bool dsr) {
  const auto level = [](bool high) { return high ? "high" : "low"; };
  const std::string lines = cts == dsr ? std::string("CTS and DSR ") + level(cts)
                                       : std::string("CTS ") + level(cts) + ", DSR " + level(dsr);
  const char* what = replied ? "a reply that is not OK" : "no reply";
  // A modem that is on and connected holds CTS and DSR up (unless it is
  // told otherwise); with both down nothing is there to answer.
  const char* advice = !replied && !cts && !dsr ? "the modem is off or not connected"
                       : replied                ? "try another speed, or check the port's settings"
                                 : "something is connected but does not answer: try another speed, "
                                   "or check that the port leads to the modem";
  return std::string(what) + ", " + lines + ": " + advice;
}

}  // namespace modem
