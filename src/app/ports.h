// The port commands of the three programs: where each COM port leads and
// which serial devices are present (--list-ports), which of them has a modem
// (--find-modem), and the saved choices (--save-port, --clear-port).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "modem/probe.h"
#include "platform/ports.h"

namespace app {

/// COM1..COM10 with their devices and where each mapping comes from, then
/// the serial devices found.
void ListPorts(std::ostream& out, const std::vector<platform::SerialDevice>& devices);

/// Tries the detection exchange on each device at each speed of
/// kProbeSpeeds until one answers; a device that cannot be opened is
/// reported and skipped, the system console is never tried. Prints what
/// answered and how to assign it. Returns how many devices answered.
int FindModem(std::ostream& out, const std::vector<platform::SerialDevice>& devices,
              const modem::DetectProbe& probe, const std::string& program);

}  // namespace app
