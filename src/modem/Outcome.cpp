/*
 * Turns an outcome into text in two forms: a bare lower-case name for its kind, and a marked line
 * that adds the details.
 */
#include "modem/Outcome.h"

namespace modem {

const char* OutcomeKindName(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Passed:
      return "passed";
    case OutcomeKind::Failed:
      return "failed";
    case OutcomeKind::Stopped:
      return "stopped";
    case OutcomeKind::PortFailure:
      return "port failure";
    // None shares the empty return below with values outside the enum.
    case OutcomeKind::None:
      break;
  }
  return "";
}

// None returns empty at once, dropping headline and open-port note. Failed with headline "No
// reply" and the port open gives "✘ Failed – No reply – port still open".
std::string OutcomeText(const Outcome& outcome) {
  std::string text;
  switch (outcome.kind) {
    case OutcomeKind::None:
      return {};
    case OutcomeKind::Passed:
      text = "\u2714 Passed";
      break;
    case OutcomeKind::Failed:
      text = "\u2718 Failed";
      break;
    case OutcomeKind::Stopped:
      text = "\u25a0 Stopped";
      break;
    case OutcomeKind::PortFailure:
      text = "\u26a0 Port failure";
      break;
  }
  const std::string dash = " \u2013 ";
  if (!outcome.headline.empty()) text += dash + outcome.headline;
  if (outcome.portLeftOpen) text += dash + "port still open";
  return text;
}

}  // namespace modem
