// What a port failure means to a person, and what to try: shown after the
// failure's exact message (batch runs on standard error, the window as the
// message box's detail).
#pragma once

#include <string>

#include "serial/comms.h"

namespace modem {

/// One line in plain words: which COM port, the device or address it maps
/// to and from where, what the error number means, and what to try.
std::string PortFailureDetail(const serial::EComPort& failure);

/// What error `number` means for a port, from the README's table; empty for
/// a number that is not in it.
std::string PortErrorMeaning(unsigned long number);

}  // namespace modem
