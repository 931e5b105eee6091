// The Win32 comm object over a Transport: input queue, event mask and
// WaitCommEvent, overlapped reads and writes, purge and error flags.
//
// All state is guarded by the platform lock. Transport methods are called
// with the lock released (a transport may report to the sink from inside a
// call), and sink calls take the lock themselves.
//
// Read time-outs: the immediate mode (interval MAXDWORD, totals 0) and
// "wait for the full count" are served; a read that waits is completed by
// arriving data or cancelled by a purge. Write time-outs are not applied:
// every transport here takes output without holding it back for long.
#include <algorithm>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include "platform/device.h"
#include "platform/kernel_internal.h"
#include "platform/trace.h"

namespace platform::detail {
namespace {

using namespace win;

constexpr DWORD kMinInputQueue = 4096;  // drivers take SetupComm sizes as a hint

std::set<std::string>& OpenDevicesLocked() {
  static auto* open = new std::set<std::string>();
  return *open;
}

void CompleteLocked(OVERLAPPED* ov, DWORD status, DWORD count) {
  ov->Internal = status;
  ov->InternalHigh = count;
  SetEventLocked(ov->hEvent);
}

void StartPendingLocked(OVERLAPPED* ov) {
  ov->Internal = STATUS_PENDING;
  ov->InternalHigh = 0;
  ResetEventLocked(ov->hEvent);
}

struct CommObject : KernelObject, platform::CommSink {
  std::unique_ptr<platform::Transport> transport;
  std::unique_ptr<platform::PortTrace> trace;  // set before Start, kept until destruction
  std::string key;
  bool closed = false;
  bool failed = false;
  DWORD failError = 0;

  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  DWORD inQueueSize = kMinInputQueue;
  std::deque<std::uint8_t> rx;
  DWORD errors = 0;
  DWORD mask = 0;
  DWORD history = 0;
  DWORD* waitMask = nullptr;
  OVERLAPPED* waitOv = nullptr;
  DWORD lastStatus = 0;
  bool dtr = false;
  bool rts = false;

  struct Read {
    std::uint8_t* buffer;
    DWORD want;
    OVERLAPPED* ov;
  };
  std::deque<Read> reads;
  struct Write {
    std::vector<std::uint8_t> data;
    std::size_t offset = 0;
    OVERLAPPED* ov = nullptr;
  };
  std::deque<std::shared_ptr<Write>> writes;
  bool pumping = false;
  bool pumpAgain = false;

  DWORD InputCapacity() const { return std::max(inQueueSize, kMinInputQueue); }

  void RaiseLocked(DWORD events) {
    events &= mask;
    if (events == 0) return;
    history |= events;
    if (waitOv != nullptr) {
      *waitMask = history;
      history = 0;
      CompleteLocked(waitOv, 0, 0);
      waitOv = nullptr;
      waitMask = nullptr;
    }
  }

  void ServeReadsLocked() {
    while (!reads.empty() && !rx.empty()) {
      Read& r = reads.front();
      if (rx.size() < r.want) break;
      std::copy_n(rx.begin(), r.want, r.buffer);
      rx.erase(rx.begin(), rx.begin() + r.want);
      CompleteLocked(r.ov, 0, r.want);
      reads.pop_front();
    }
  }

  void AbortReadsLocked(DWORD status) {
    for (Read& r : reads) CompleteLocked(r.ov, status, 0);
    reads.clear();
  }

  void AbortWritesLocked(DWORD status) {
    for (auto& w : writes) CompleteLocked(w->ov, status, static_cast<DWORD>(w->offset));
    writes.clear();
  }

  // ---- sink ----
  void Received(const std::uint8_t* data, std::size_t size) override {
    if (trace) trace->Received(data, size);
    Guard lock(Lock());
    if (closed || failed || size == 0) return;
    DWORD events = EV_RXCHAR;
    const DWORD capacity = InputCapacity();
    for (std::size_t i = 0; i < size; ++i) {
      if (rx.size() >= capacity) {
        errors |= CE_RXOVER;
        events |= EV_ERR;
        break;
      }
      rx.push_back(data[i]);
      if (static_cast<char>(data[i]) == dcb.EvtChar) events |= EV_RXFLAG;
    }
    ServeReadsLocked();
    if (rx.size() * 5 >= static_cast<std::size_t>(capacity) * 4) events |= EV_RX80FULL;
    RaiseLocked(events);
  }

  void ModemStatusChanged(DWORD status) override {
    if (trace) trace->ModemStatus(status);
    Guard lock(Lock());
    if (closed || failed) return;
    const DWORD changed = status ^ lastStatus;
    DWORD events = 0;
    if (changed & MS_CTS_ON) events |= EV_CTS;
    if (changed & MS_DSR_ON) events |= EV_DSR;
    if (changed & MS_RLSD_ON) events |= EV_RLSD;
    if ((changed & MS_RING_ON) && (status & MS_RING_ON)) events |= EV_RING;
    lastStatus = status;
    RaiseLocked(events);
  }

  void LineError(DWORD ceFlags) override {
    if (trace) trace->LineError(ceFlags);
    Guard lock(Lock());
    if (closed || failed) return;
    errors |= ceFlags;
    DWORD events = 0;
    if (ceFlags & (CE_FRAME | CE_OVERRUN | CE_RXPARITY)) events |= EV_ERR;
    if (ceFlags & CE_BREAK) events |= EV_BREAK;
    RaiseLocked(events);
  }

  void TransmitReady() override { Pump(); }

  void Failed(DWORD error) override {
    if (trace) trace->Failed(error);
    Guard lock(Lock());
    if (closed || failed) return;
    failed = true;
    failError = error == 0 ? ERROR_GEN_FAILURE : error;
    AbortReadsLocked(failError);
    AbortWritesLocked(failError);
    // A pending WaitCommEvent stays pending: the event thread idles instead
    // of spinning on a dead device, and the next read, write or line read of
    // the owner reports the failure.
  }

  // Offers queued output to the transport; one thread at a time.
  void Pump() {
    Guard lock(Lock());
    if (pumping) {
      pumpAgain = true;
      return;
    }
    pumping = true;
    bool completedAny = false;
    for (;;) {
      pumpAgain = false;
      while (!writes.empty() && !closed && !failed) {
        std::shared_ptr<Write> w = writes.front();
        const std::uint8_t* data = w->data.data() + w->offset;
        const std::size_t left = w->data.size() - w->offset;
        lock.unlock();
        DWORD error = 0;
        const std::size_t taken = transport->Transmit(data, left, error);
        if (trace && error == 0) trace->Wrote(data, std::min(taken, left));
        lock.lock();
        if (writes.empty() || writes.front() != w) continue;  // purged meanwhile
        if (error != 0) {
          AbortWritesLocked(error);
          break;
        }
        w->offset += std::min(taken, left);
        if (w->offset < w->data.size()) break;  // the transport calls TransmitReady
        CompleteLocked(w->ov, 0, static_cast<DWORD>(w->data.size()));
        writes.pop_front();
        completedAny = true;
      }
      if (!pumpAgain) break;
    }
    pumping = false;
    if (completedAny && writes.empty()) RaiseLocked(EV_TXEMPTY);
  }

  void CloseLocked() override {
    closed = true;
    AbortReadsLocked(ERROR_OPERATION_ABORTED);
    AbortWritesLocked(ERROR_OPERATION_ABORTED);
    if (waitOv != nullptr) {
      *waitMask = 0;
      CompleteLocked(waitOv, ERROR_OPERATION_ABORTED, 0);
      waitOv = nullptr;
    }
    OpenDevicesLocked().erase(key);
  }
};

CommObject* CommLocked(HANDLE h) {
  return ValidHandleLocked(h) ? dynamic_cast<CommObject*>(h) : nullptr;
}

// Drops a reference; the last one destroys the transport outside the lock
// (a transport's destructor may signal events or join its threads).
void ReleaseComm(CommObject* comm) {
  std::unique_ptr<platform::Transport> transport;
  {
    Guard lock(Lock());
    if (comm->refs == 1) transport = std::move(comm->transport);
    ReleaseLocked(comm);
  }
}

// Looks up a live comm object and keeps it alive (one extra reference) for a
// call that must release the lock.
struct CommRef {
  CommObject* comm = nullptr;
  explicit CommRef(HANDLE h) {
    Guard lock(Lock());
    comm = CommLocked(h);
    if (comm != nullptr) ++comm->refs;
  }
  ~CommRef() {
    if (comm != nullptr) ReleaseComm(comm);
  }
  CommRef(const CommRef&) = delete;
  CommRef& operator=(const CommRef&) = delete;
};

BOOL Fail(DWORD error) {
  SetLastErrorValue(error);
  return FALSE;
}

}  // namespace

bool CloseCommOutsideLock(win::KernelObject* object) {
  auto* comm = dynamic_cast<CommObject*>(object);
  if (comm == nullptr) return false;
  comm->transport->Stop();
  if (comm->trace) comm->trace->Closed();
  ReleaseComm(comm);
  return true;
}

}  // namespace platform::detail

namespace win {
using namespace platform::detail;

HANDLE CreateFileA(const char* fileName, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  const std::string key = platform::ResolveDevice(fileName != nullptr ? fileName : "");
  if (key.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  {
    Guard lock(Lock());
    if (!OpenDevicesLocked().insert(key).second) {  // held by this process itself
      SetLastErrorValue(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  DWORD error = 0;
  std::unique_ptr<platform::Transport> transport = MakeTransportFor(key, error);
  if (!transport) {
    Guard lock(Lock());
    OpenDevicesLocked().erase(key);
    SetLastErrorValue(error != 0 ? error : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* comm = new CommObject();
  comm->key = key;
  comm->transport = std::move(transport);
  std::string port = fileName;
  if (port.rfind("\\\\.\\", 0) == 0) port.erase(0, 4);  // "\\.\COM1" -> "COM1"
  comm->trace = platform::PortTrace::Start(port, key);
  error = comm->transport->Start(comm);
  if (error != 0 && comm->trace)
    comm->trace->OpenFailed(error);  // reads the clock: not under the lock
  Guard lock(Lock());
  if (error != 0) {
    OpenDevicesLocked().erase(key);
    comm->closed = true;
    lock.unlock();
    comm->transport->Stop();
    delete comm;
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  AddHandleLocked(comm);
  return comm;
}

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (c->failed) return Fail(c->failError);
  c->inQueueSize = inQueue;
  return TRUE;
}

BOOL GetCommState(HANDLE file, DCB* dcb) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (dcb != nullptr) *dcb = c->dcb;
  return TRUE;
}

BOOL SetCommState(HANDLE file, DCB* dcb) {
  CommRef ref(file);
  CommObject* c = ref.comm;
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (dcb == nullptr || dcb->BaudRate == 0 || dcb->ByteSize < 5 || dcb->ByteSize > 8 ||
      dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  {
    Guard lock(Lock());
    if (c->failed) return Fail(c->failError);
    c->dcb = *dcb;
    c->dtr = DcbDtrControl(*dcb) != DTR_CONTROL_DISABLE;
    c->rts = DcbRtsControl(*dcb) != RTS_CONTROL_DISABLE;
  }
  DWORD error = c->transport->Configure(*dcb);
  if (error == 0) error = c->transport->SetControlLines(c->dtr, c->rts);
  if (error == 0 && c->trace) c->trace->OutputLines(c->dtr, c->rts);
  return error == 0 ? TRUE : Fail(error);
}

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (timeouts != nullptr) *timeouts = c->timeouts;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (timeouts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (c->failed) return Fail(c->failError);
  c->timeouts = *timeouts;
  return TRUE;
}

BOOL SetCommMask(HANDLE file, DWORD evtMask) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (c->waitOv != nullptr) {
    *c->waitMask = 0;
    CompleteLocked(c->waitOv, 0, 0);
    c->waitOv = nullptr;
    c->waitMask = nullptr;
  }
  c->mask = evtMask;
  c->history = 0;
  return TRUE;
}

BOOL GetCommMask(HANDLE file, DWORD* evtMask) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (evtMask != nullptr) *evtMask = c->mask;
  return TRUE;
}

BOOL WaitCommEvent(HANDLE file, DWORD* evtMask, OVERLAPPED* overlapped) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (evtMask == nullptr || overlapped == nullptr || c->mask == 0 || c->waitOv != nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!c->failed && (c->history & c->mask) != 0) {
    *evtMask = c->history & c->mask;
    c->history = 0;
    CompleteLocked(overlapped, 0, 0);
    return TRUE;
  }
  StartPendingLocked(overlapped);
  c->waitMask = evtMask;
  c->waitOv = overlapped;
  SetLastErrorValue(ERROR_IO_PENDING);
  return FALSE;
}

BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  if (overlapped == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  HANDLE event = nullptr;
  {
    Guard lock(Lock());
    if (CommLocked(file) == nullptr) return Fail(ERROR_INVALID_HANDLE);
    if (overlapped->Internal == STATUS_PENDING) {
      if (!wait) return Fail(ERROR_IO_INCOMPLETE);
      event = overlapped->hEvent;
    }
  }
  if (event != nullptr) {
    for (;;) {
      if (WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) return FALSE;
      Guard lock(Lock());
      if (overlapped->Internal != STATUS_PENDING) break;
    }
  }
  Guard lock(Lock());
  if (transferred != nullptr) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) return Fail(static_cast<DWORD>(overlapped->Internal));
  return TRUE;
}

BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (c->failed) return Fail(c->failError);
  if (errors != nullptr) *errors = c->errors;
  c->errors = 0;
  if (stat != nullptr) {
    stat->Flags = 0;
    stat->cbInQue = static_cast<DWORD>(c->rx.size());
    std::size_t out = 0;
    for (auto& w : c->writes) out += w->data.size() - w->offset;
    stat->cbOutQue = static_cast<DWORD>(out);
  }
  return TRUE;
}

BOOL GetCommModemStatus(HANDLE file, DWORD* modemStat) {
  CommRef ref(file);
  if (ref.comm == nullptr) return Fail(ERROR_INVALID_HANDLE);
  {
    Guard lock(Lock());
    if (ref.comm->failed) return Fail(ref.comm->failError);
  }
  DWORD status = 0;
  const DWORD error = ref.comm->transport->ReadModemStatus(status);
  if (error != 0) return Fail(error);
  if (modemStat != nullptr) *modemStat = status & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
  return TRUE;
}

BOOL EscapeCommFunction(HANDLE file, DWORD func) {
  CommRef ref(file);
  CommObject* c = ref.comm;
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  bool dtr = false, rts = false;
  {
    Guard lock(Lock());
    if (c->failed) return Fail(c->failError);
    switch (func) {
      case SETRTS:
        c->rts = true;
        break;
      case CLRRTS:
        c->rts = false;
        break;
      case SETDTR:
        c->dtr = true;
        break;
      case CLRDTR:
        c->dtr = false;
        break;
      case SETBREAK:
      case CLRBREAK:
      case SETXON:
      case SETXOFF:
        break;
      default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    dtr = c->dtr;
    rts = c->rts;
  }
  DWORD error = 0;
  if (func == SETBREAK || func == CLRBREAK) {
    error = c->transport->SetBreak(func == SETBREAK);
    if (error == 0 && c->trace) c->trace->Break(func == SETBREAK);
  } else if (func != SETXON && func != SETXOFF) {
    error = c->transport->SetControlLines(dtr, rts);
    if (error == 0 && c->trace) c->trace->OutputLines(dtr, rts);
  }
  return error == 0 ? TRUE : Fail(error);
}

BOOL PurgeComm(HANDLE file, DWORD flags) {
  CommRef ref(file);
  CommObject* c = ref.comm;
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
    return Fail(ERROR_INVALID_PARAMETER);
  {
    Guard lock(Lock());
    if (c->failed) return Fail(c->failError);
    if (flags & PURGE_TXABORT) c->AbortWritesLocked(ERROR_OPERATION_ABORTED);
    if (flags & PURGE_RXABORT) c->AbortReadsLocked(ERROR_OPERATION_ABORTED);
    if (flags & PURGE_RXCLEAR) c->rx.clear();
  }
  const DWORD error = c->transport->Purge(flags & (PURGE_TXCLEAR | PURGE_RXCLEAR));
  return error == 0 ? TRUE : Fail(error);
}

BOOL CancelIo(HANDLE file) {
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  c->AbortReadsLocked(ERROR_OPERATION_ABORTED);
  c->AbortWritesLocked(ERROR_OPERATION_ABORTED);
  if (c->waitOv != nullptr) {
    *c->waitMask = 0;
    CompleteLocked(c->waitOv, ERROR_OPERATION_ABORTED, 0);
    c->waitOv = nullptr;
  }
  return TRUE;
}

namespace {
// Runs a blocking call through a private overlapped record (no OVERLAPPED given).
template <typename Start>
BOOL Synchronously(HANDLE file, DWORD* count, Start start) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = start(&ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(file, &ov, count, TRUE);
  const DWORD error = GetLastError();
  CloseHandle(ov.hEvent);
  SetLastError(error);
  return ok;
}
}  // namespace

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped) {
  if (overlapped == nullptr) {
    return Synchronously(file, read,
                         [&](OVERLAPPED* ov) { return ReadFile(file, buffer, toRead, read, ov); });
  }
  Guard lock(Lock());
  CommObject* c = CommLocked(file);
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (c->failed) return Fail(c->failError);
  if (buffer == nullptr && toRead > 0) return Fail(ERROR_INVALID_PARAMETER);
  auto* out = static_cast<std::uint8_t*>(buffer);
  const COMMTIMEOUTS& t = c->timeouts;
  const bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                         t.ReadTotalTimeoutConstant == 0;
  if (c->reads.empty() && (c->rx.size() >= toRead || immediate)) {
    const DWORD n = static_cast<DWORD>(std::min<std::size_t>(toRead, c->rx.size()));
    std::copy_n(c->rx.begin(), n, out);
    c->rx.erase(c->rx.begin(), c->rx.begin() + n);
    CompleteLocked(overlapped, 0, n);
    if (read != nullptr) *read = n;
    return TRUE;
  }
  StartPendingLocked(overlapped);
  c->reads.push_back(CommObject::Read{out, toRead, overlapped});
  SetLastErrorValue(ERROR_IO_PENDING);
  return FALSE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
               OVERLAPPED* overlapped) {
  if (overlapped == nullptr) {
    return Synchronously(file, written, [&](OVERLAPPED* ov) {
      return WriteFile(file, buffer, toWrite, written, ov);
    });
  }
  CommRef ref(file);
  CommObject* c = ref.comm;
  if (c == nullptr) return Fail(ERROR_INVALID_HANDLE);
  {
    Guard lock(Lock());
    if (c->failed) return Fail(c->failError);
    if (buffer == nullptr && toWrite > 0) return Fail(ERROR_INVALID_PARAMETER);
    if (toWrite == 0) {
      CompleteLocked(overlapped, 0, 0);
      if (written != nullptr) *written = 0;
      return TRUE;
    }
    auto w = std::make_shared<CommObject::Write>();
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    w->data.assign(bytes, bytes + toWrite);
    w->ov = overlapped;
    StartPendingLocked(overlapped);
    c->writes.push_back(std::move(w));
  }
  c->Pump();
  Guard lock(Lock());
  if (overlapped->Internal == STATUS_PENDING) return Fail(ERROR_IO_PENDING);
  if (written != nullptr) *written = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != 0) return Fail(static_cast<DWORD>(overlapped->Internal));
  return TRUE;
}

}  // namespace win
