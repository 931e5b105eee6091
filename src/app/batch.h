// Program start-up and unattended (batch) runs, shared by the three programs.
//
// How this works: a batch run is the program's own main window on the
// headless back end, with its menu commands chosen from the command line
// instead of by a person. `BatchBackend` stands in for the person: it prints
// every log line to standard output as it is added, shows message boxes on
// standard error (waiting for Enter when a person sits at a terminal),
// answers input boxes with the number given on the command line, and writes
// the clipboard to the report file. `RunBatch` finds every action in the
// form's menu before it runs any of them, then clicks them in order, as the
// message loop would. An exception that escapes a command (a port failure, a
// range error) reaches the back end through the application's standard
// handling and ends the run after that command.
//
// One file per job: exit_status.h, batch_options.h, command_line.h (the parser
// and the usage text), batch_system.h (the per-system parts, batch_posix.cpp
// and batch_win.cpp), batch_backend.h, failure.h, actions.h, batch_run.h and
// program_main.h. This header includes them all.
//
// Everything here runs on the main thread.
#pragma once

#include "app/actions.h"
#include "app/batch_backend.h"
#include "app/batch_options.h"
#include "app/batch_run.h"
#include "app/batch_system.h"
#include "app/command_line.h"
#include "app/exit_status.h"
#include "app/failure.h"
#include "app/program_main.h"
