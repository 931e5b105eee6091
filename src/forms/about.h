// The About box's text of each program.
#pragma once

#include <string>

#include "modem/program_options.h"

namespace forms {

/// The build's version ("0.1.0", MP_VERSION of version.h).
const char* Version();

/// Program name and version, what the program is for in one line, and the
/// copyright and licence (MIT), one per line.
std::string AboutText(modem::Program program);

}  // namespace forms
