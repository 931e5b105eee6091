// The desktop window of a program, from whichever back end this build has:
// the build picks one of desktop_win.cpp, desktop_qt.cpp and desktop_none.cpp, so the shared
// start-up code does not depend on the toolkit being there.
#pragma once

#include "app/exit_status.h"
#include "app/program_main.h"

namespace app {

/// Runs `program` in its desktop window until it quits; the toolkit takes
/// its own options from `argv` (-platform ...). Returns the exit status
/// (kExitUsage when this build has no desktop window or no display).
int RunDesktopWindow(const ProgramInfo& program, int argc, char** argv);

}  // namespace app
