// Small Windows services the platform and the programs share: the system's
// own text for an error number, for messages to a person, and writing a
// whole text to a file (Windows builds only).
#pragma once

#include <string>

namespace platform {

/// "Access is denied", or "error N" when the system has no text for it.
std::string SystemErrorText(unsigned long error);

/// Writes all of `contents` to the open `file` (a HANDLE): 0, or the
/// system's error number. A write that reports success with nothing written
/// is a write fault, not a reason to try again for ever.
unsigned long WriteAllTo(void* file, const std::string& contents);

}  // namespace platform
