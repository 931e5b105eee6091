#include "modem/outcome.h"

#include <iterator>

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
    case OutcomeKind::Informational:
      return "informational";
    case OutcomeKind::None:
      break;
  }
  return "";
}

const char* OutcomeWord(OutcomeKind kind) {
  switch (kind) {
    case OutcomeKind::Passed:
      return "Passed";
    case OutcomeKind::Failed:
      return "Failed";
    case OutcomeKind::Stopped:
      return "Stopped";
    case OutcomeKind::PortFailure:
      return "Port failure";
    case OutcomeKind::Informational:
      return "Informational";
    case OutcomeKind::None:
      break;
  }
  return "";
}

std::string OutcomeText(const Outcome& outcome) {
  // A symbol as well as the colour, so that the outcome reads in grey too.
  // In the order of OutcomeKind.
  static constexpr const char* kSymbols[] = {"",        "\u2714 ", "\u2718 ",
                                             "\u25a0 ", "\u26a0 ", "\u2139 "};
  static_assert(std::size(kSymbols) == static_cast<std::size_t>(OutcomeKind::Informational) + 1);
  if (outcome.kind == OutcomeKind::None) return {};
  std::string text =
      std::string(kSymbols[static_cast<int>(outcome.kind)]) + OutcomeWord(outcome.kind);
  const std::string dash = " \u2013 ";
  if (!outcome.headline.empty()) text += dash + outcome.headline;
  if (!outcome.advice.empty()) text += dash + outcome.advice;
  if (outcome.portLeftOpen) text += dash + "port still open";
  return text;
}

}  // namespace modem
