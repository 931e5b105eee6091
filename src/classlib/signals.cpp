// What the stop signals do, the same on every system (see signals.h).
#include "classlib/signals.h"
#include "classlib/classlib.h"

namespace classlib {

int StopSignals::ExitStatus(int status) const {
  const int signal = StopSignalReceived();
  return signal != 0 ? 128 + signal : status;
}

bool NoticeStopSignal() {
  if (StopSignalReceived() == 0) return false;
  if (!Application->Terminated()) Application->Terminate();
  return true;
}

}  // namespace classlib
