// Text from outside (a modem's reply, a process name, a command-line
// argument) made safe to show: on a terminal, and in any text a person
// reads where a bidirectional control would reorder what follows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

/// Text from outside made safe to print on a terminal: control bytes, DEL,
/// the C1 controls and bytes that are not UTF-8 become C-style escapes
/// ("\r", "\x1b"), the bidirectional controls become "\u202e" (EscapeBidi);
/// printable text, UTF-8 included, stays as it is.
std::string Printable(std::string_view text);

/// `text` with each bidirectional embedding, override and isolate
/// (U+202A..U+202E, U+2066..U+2069, in UTF-8) written as "\u202e" and the
/// like; every other byte stays as it is. Shown as they are, these would
/// reorder the text after them, so that a reply could read as another.
std::string EscapeBidi(std::string_view text);

/// The length (2 to 4) of the well-formed UTF-8 sequence at the start of
/// `text`, its code point in `code` when given; 0 when none starts there.
std::size_t Utf8Sequence(std::string_view text, char32_t* code = nullptr);

}  // namespace platform
