// The Windows side of the stop signals (see signals.h): the console's
// control events. Ctrl+C and Ctrl+Break count as SIGINT, closing the
// console, logging off and shutting down as SIGHUP, so the exit status
// reads as on POSIX (130 after Ctrl+C).
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "classlib/signals.h"

namespace classlib {

namespace {

constexpr int kSigHup = 1;
constexpr int kSigInt = 2;

std::atomic<int> received{0};
std::atomic<int> count{0};
std::atomic<bool> installed{false};
HANDLE woundDown = nullptr;  // set once the run has ended

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleControl(DWORD type) {
  const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  int none = 0;
  received.compare_exchange_strong(none, interrupt ? kSigInt : kSigHup);
  ++count;
  // The process ends when this handler returns from a close, logoff or
  // shutdown event: give the run the few seconds the system allows to wind
  // down as after Exit (restore the modem, close the port).
  if (!interrupt && woundDown != nullptr) WaitForSingleObject(woundDown, 4500);
  return TRUE;
}

}  // namespace

StopSignals::StopSignals() {
  if (installed) throw std::logic_error("StopSignals installed twice");
  received = 0;
  count = 0;
  woundDown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  installed = true;
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(&OnConsoleControl, FALSE);
  if (woundDown != nullptr) {
    SetEvent(woundDown);
    // A handler may still be waiting on it: the event lives on.
  }
  received = 0;
  count = 0;
  installed = false;
}

int StopSignalReceived() { return received; }

int StopSignalCount() { return count; }

bool StopSignalsWatched() { return installed; }

int StopSignalPipe() { return -1; }

void DrainStopSignalPipe() {}

}  // namespace classlib
