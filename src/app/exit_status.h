// How a program run ends, as its exit status.
#pragma once

namespace app {

/// The exit statuses of a program run.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,     // a port failure, a range error, a report that could not be written
  kExitUsage = 2,       // bad command line, unknown action, no desktop window
  kExitTestFailed = 3,  // with --fail-on-outcome: a test failed (and nothing worse happened)
};

}  // namespace app
