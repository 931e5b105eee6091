// The POSIX side of the stop signals (see signals.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "classlib/signals.h"

namespace classlib {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kHandled = sizeof kStopSignals / sizeof kStopSignals[0];

// Read by the handler, so plain sig_atomic_t values rather than objects.
volatile sig_atomic_t received = 0;
volatile sig_atomic_t count = 0;
volatile sig_atomic_t wakeWrite = -1;
int wakeRead = -1;
bool installed = false;
struct sigaction previous[kHandled + 1];  // the stop signals, then SIGPIPE

extern "C" void OnStopSignal(int signal) {
  const int savedErrno = errno;
  if (received == 0) received = signal;
  count = count + 1;
  if (wakeWrite >= 0) {
    const char byte = 1;
    // A full pipe already wakes the reader: a failed write loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
  if (installed) throw std::logic_error("StopSignals installed twice");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  received = 0;
  count = 0;
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the signal must not turn a read or a wait of some
  // other thread into an error.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kHandled; ++i) ::sigaction(kStopSignals[i], &action, &previous[i]);
  // Writing to a closed output then fails with EPIPE instead of killing us.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous[kHandled]);
  installed = true;
}

StopSignals::~StopSignals() {
  for (int i = 0; i < kHandled; ++i) ::sigaction(kStopSignals[i], &previous[i], nullptr);
  ::sigaction(SIGPIPE, &previous[kHandled], nullptr);
  const int write = wakeWrite;
  wakeWrite = -1;
  if (write >= 0) ::close(write);
  if (wakeRead >= 0) ::close(wakeRead);
  wakeRead = -1;
  received = 0;
  count = 0;
  installed = false;
}

int StopSignalReceived() { return received; }

int StopSignalCount() { return count; }

bool StopSignalsWatched() { return installed; }

int StopSignalPipe() { return wakeRead; }

void DrainStopSignalPipe() {
  if (wakeRead < 0) return;
  char buffer[64];
  while (::read(wakeRead, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace classlib
