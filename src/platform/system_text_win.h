// The system's own text for a Windows error number, for messages to a
// person (Windows builds only).
#pragma once

#include <string>

namespace platform {

/// "Access is denied", or "error N" when the system has no text for it.
std::string SystemErrorText(unsigned long error);

}  // namespace platform
