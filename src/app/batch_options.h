// What a batch run is asked to do, from its command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

struct BatchOptions {
  std::optional<std::string> phone;   // the answer to every input box; Cancel when absent
  std::optional<std::string> report;  // where the clipboard text goes
  std::vector<std::string> actions;   // menu paths, "File/Message Level/Debug"
  bool progress = true;               // the progress line, where standard error is a terminal
  /// Run (no shell) when the power-cycle box is shown; empty for none.
  std::vector<std::string> powerCycleCommand = {};
  std::optional<std::string> timeline = {};  // where each test's timeline picture goes
  std::optional<std::string> result = {};    // where each test's outcome goes, as JSON
  bool failOnOutcome = false;                // a failed test ends the run with kExitTestFailed
  /// The file whose first line is the SIM's PIN (never the command line,
  /// which others can read); the masked box is cancelled without one.
  std::optional<std::string> simPinFile = {};
  std::optional<double> dataMinutes = {};    // the Data Link Test's stream, in minutes
  std::optional<std::string> at = {};        // the command the Terminal action sends
};

/// The report file given as "-": standard output, after the log lines.
inline constexpr const char* kReportToStandardOutput = "-";

}  // namespace app
