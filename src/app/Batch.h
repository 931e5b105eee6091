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
// One file per job: ExitStatus.h, BatchOptions.h, CommandLine.h (the parser
// and the usage text), BatchSystem.h (the per-system parts, BatchPosix.cpp
// and BatchWin.cpp), BatchBackend.h, Failure.h, Actions.h, BatchRun.h and
// ProgramMain.h. This header includes them all.
//
// Everything here runs on the main thread.
#pragma once

#include "app/Actions.h"
#include "app/BatchBackend.h"
#include "app/BatchOptions.h"
#include "app/BatchRun.h"
#include "app/BatchSystem.h"
#include "app/CommandLine.h"
#include "app/ExitStatus.h"
#include "app/Failure.h"
#include "app/ProgramMain.h"
