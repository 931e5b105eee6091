// The tester's message levels by name, so a level in a table or at a log
// call reads as what it means rather than as a bare number.
#pragma once

namespace modem::level {

// Plain unsigned constants: they pass straight to LogAtLeast/LogBelow and
// compare with the form's MessageLevel without casts.
constexpr unsigned Summary = 0;
constexpr unsigned Minimal = 1;
constexpr unsigned Normal = 2;
constexpr unsigned Verbose = 3;
constexpr unsigned Debug = 4;

}  // namespace modem::level
