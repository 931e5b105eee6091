// The modem's own bytes on a terminal: a reply may hold escape sequences
// that would set the terminal's title, clear its screen or worse. Where
// standard output is a terminal, log lines are printed as the window shows
// them; a file or a pipe gets the bytes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace app {

/// `line` as the window shows it, in UTF-8: a control character becomes its
/// visible symbol (U+2400 on, U+2421 for DEL), a byte of 0x80..0x9F (the C1
/// controls) becomes "\x9b", any other byte the Latin-1 character it is.
std::string TerminalLine(std::string_view line);

/// A whole report: each line as TerminalLine, the CR LF between lines kept.
std::string TerminalText(std::string_view text);

/// Standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();

}  // namespace app
