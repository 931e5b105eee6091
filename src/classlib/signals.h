// Stop signals: SIGINT, SIGTERM and SIGHUP end a program as its Exit command
// does, and a closed standard output (SIGPIPE) never kills it. On Windows
// the console's Ctrl+C and Ctrl+Break count as SIGINT, closing the console,
// logging off and shutting down as SIGHUP (signals_win.cpp).
//
// How this works: the handler only notes the signal and writes a byte to a
// pipe (both async-signal-safe). The main thread notices the note where it
// handles messages (ProcessMessages, the back ends' waits, a batch run
// between commands) and calls Application->Terminate() there, so every wait
// of the running command ends at its next poll and the run winds down as
// after Exit. The desktop back end watches the pipe so that a signal also
// wakes its idle loop. The program ends with status 128 + the signal once
// the run has wound down (ExitStatus).
#pragma once

namespace classlib {

/// Installs the handlers for the lifetime of the object and restores the
/// previous ones afterwards. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// `status`, or 128 + the stop signal when one came.
  int ExitStatus(int status) const;
};

/// The first stop signal received while StopSignals is installed, or 0.
int StopSignalReceived();
/// How many stop signals came while StopSignals is installed.
int StopSignalCount();
/// StopSignals is installed: waits look for a stop signal in short slices.
bool StopSignalsWatched();
/// The pipe that becomes readable when a stop signal comes (-1 when none
/// is installed, and always on Windows). Its bytes carry no meaning; DrainStopSignalPipe empties
/// it.
int StopSignalPipe();
void DrainStopSignalPipe();
/// Main thread: when a stop signal came, asks the application to quit as
/// Exit does, once for every signal (a second one forces the stop). Returns
/// whether one came.
bool NoticeStopSignal();

}  // namespace classlib
