// What the stop signals do, the same on every system (see signals.h).
#include "classlib/signals.h"
#include "classlib/classlib.h"

namespace classlib {

int StopSignals::ExitStatus(int status) const {
  const int signal = StopSignalReceived();
  return signal != 0 ? 128 + signal : status;
}

namespace {
int noticed = 0;  // stop signals already passed on (main thread)
}  // namespace

bool NoticeStopSignal() {
  const int count = StopSignalCount();
  if (count == 0) {
    noticed = 0;  // a new installation counts afresh
    return false;
  }
  for (; noticed < count; ++noticed) Application->Terminate();
  return true;
}

}  // namespace classlib
