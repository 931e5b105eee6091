// A failure as a batch run prints it and as the window shows it: its exact
// message and, for a port failure, what it means and what to try.
#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace app {

/// Prints a failure on `err`: its exact message, then for a port failure
/// the line that says what it means and what to try.
void ShowFailure(const std::exception& e, std::ostream& err);
/// The plain-words line under a failure's message (a port failure's
/// meaning and what to try); empty for other failures.
std::string FailureDetail(const std::exception& e);

}  // namespace app
