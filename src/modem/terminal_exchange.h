// The terminal: one AT command a person typed, written through the session
// (so the trace and the timeline see it) and the modem's raw reply. Its log
// lines are the person's (Session::LogPersons), not the program's.
#pragma once

#include <string>

namespace modem {

class Session;

/// How long the terminal waits for "OK" or "ERROR" after a command.
inline constexpr unsigned kTerminalWaitMs = 3000;

/// Writes `command` and waits for its result (at most kTerminalWaitMs),
/// opening the port for the exchange when it is closed and closing it again
/// after. The log gets "> " and the command, then "< " and the reply a line
/// at a time, control characters shown as escapes. Returns those lines, each
/// ending with LF, for the terminal's pane.
std::string TerminalExchange(Session& session, const std::string& command);

}  // namespace modem
