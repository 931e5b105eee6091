#include "serial/comms.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <string_view>
#include <utility>

#include "classlib/hidden_window.h"
#include "platform/device.h"

namespace serial {

using namespace win;

namespace {

constexpr DWORD kBaudRates[] = {110,   300,   600,   1200,  2400,  4800,  9600,
                                14400, 19200, 38400, 56000, 57600, 115200};

/// Refuses a value outside an enumeration (a cast from a bad number).
template <class E>
void CheckEnum(E value, E last) {
  const int n = static_cast<int>(value);
  if (n < 0 || n > static_cast<int>(last)) throw classlib::ERangeError();
}

/// Stores `value` when it differs; true when it did. Every setter re-applies
/// its group of settings only after a real change.
template <class T>
bool Changed(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

int ClampToInt(DWORD value) {
  return value > static_cast<DWORD>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

/// One row per event in the order the handlers are called for one wake-up.
struct EventRow {
  DWORD bit;
  TEvent event;
};
constexpr EventRow kEventOrder[] = {
    {EV_RXCHAR, evRxChar}, {EV_TXEMPTY, evTxEmpty},   {EV_BREAK, evBreak},   {EV_RING, evRing},
    {EV_CTS, evCTS},       {EV_DSR, evDSR},           {EV_RXFLAG, evRxFlag}, {EV_RLSD, evRLSD},
    {EV_ERR, evError},     {EV_RX80FULL, evRx80Full},
};

}  // namespace

DWORD BaudRateValue(TBaudRate rate) {
  CheckEnum(rate, br115200);
  return kBaudRates[static_cast<int>(rate)];
}

// ---- Settings objects ----

void TComSettings::AssignError(const TComSettings& source) const {
  throw classlib::EConvertError(std::string("Cannot assign a ") + source.ClassName() + " to a " +
                                ClassName());
}

void TParity::Assign(const TComSettings& source) {
  const auto* from = dynamic_cast<const TParity*>(&source);
  if (from == nullptr) AssignError(source);
  bits_ = from->bits_;
  check_ = from->check_;
  replace_ = from->replace_;
  replaceChar_ = from->replaceChar_;
}

void TParity::SetBits(TParityBits value) {
  CheckEnum(value, prSpace);
  if (Changed(bits_, value)) port_->ApplyLineSettings();
}
void TParity::SetCheck(bool value) {
  if (Changed(check_, value)) port_->ApplyLineSettings();
}
void TParity::SetReplace(bool value) {
  if (Changed(replace_, value)) port_->ApplyLineSettings();
}
void TParity::SetReplaceChar(std::uint8_t value) {
  if (Changed(replaceChar_, value)) port_->ApplyLineSettings();
}

void TFlowControl::Assign(const TComSettings& source) {
  const auto* from = dynamic_cast<const TFlowControl*>(&source);
  if (from == nullptr) AssignError(source);
  outCtsFlow_ = from->outCtsFlow_;
  outDsrFlow_ = from->outDsrFlow_;
  controlDtr_ = from->controlDtr_;
  controlRts_ = from->controlRts_;
  xonXoffOut_ = from->xonXoffOut_;
  xonXoffIn_ = from->xonXoffIn_;
}

void TFlowControl::SetOutCtsFlow(bool value) {
  if (Changed(outCtsFlow_, value)) port_->ApplyLineSettings();
}
void TFlowControl::SetOutDsrFlow(bool value) {
  if (Changed(outDsrFlow_, value)) port_->ApplyLineSettings();
}
void TFlowControl::SetControlDtr(TDtrFlowControl value) {
  CheckEnum(value, dtrHandshake);
  if (Changed(controlDtr_, value)) port_->ApplyLineSettings();
}
void TFlowControl::SetControlRts(TRtsFlowControl value) {
  CheckEnum(value, rtsToggle);
  if (Changed(controlRts_, value)) port_->ApplyLineSettings();
}
void TFlowControl::SetXonXoffOut(bool value) {
  if (Changed(xonXoffOut_, value)) port_->ApplyLineSettings();
}
void TFlowControl::SetXonXoffIn(bool value) {
  if (Changed(xonXoffIn_, value)) port_->ApplyLineSettings();
}

void TComTimeouts::Assign(const TComSettings& source) {
  const auto* from = dynamic_cast<const TComTimeouts*>(&source);
  if (from == nullptr) AssignError(source);
  readInterval_ = from->readInterval_;
  readTotalMultiplier_ = from->readTotalMultiplier_;
  readTotalConstant_ = from->readTotalConstant_;
  writeTotalMultiplier_ = from->writeTotalMultiplier_;
  writeTotalConstant_ = from->writeTotalConstant_;
}

void TComTimeouts::Set(int& field, int value) {
  // Refused before it is stored: a stored -2 would make every later Open fail.
  if (value < -1) throw classlib::ERangeError();
  if (Changed(field, value)) port_->ApplyTimeouts();
}
void TComTimeouts::SetReadInterval(int value) { Set(readInterval_, value); }
void TComTimeouts::SetReadTotalMultiplier(int value) { Set(readTotalMultiplier_, value); }
void TComTimeouts::SetReadTotalConstant(int value) { Set(readTotalConstant_, value); }
void TComTimeouts::SetWriteTotalMultiplier(int value) { Set(writeTotalMultiplier_, value); }
void TComTimeouts::SetWriteTotalConstant(int value) { Set(writeTotalConstant_, value); }

// ---- TComPort ----

/// One overlapped operation the component started. The record and the bytes
/// belong to the component until the system is done with them: a write keeps
/// its own copy of the text, a read lands in `data` and is copied to the
/// caller's text only when it is finished on the main thread.
struct TComPort::PendingOp {
  OVERLAPPED ov{};
  DWORD transferred = 0;
  std::string data;
  std::string* destination = nullptr;
};

namespace {

/// Marks the current thread as the one running a port's handlers.
class HandlerScope {
 public:
  explicit HandlerScope(std::atomic<DWORD>& slot)
      : slot_(slot), previous_(slot.exchange(GetCurrentThreadId())) {}
  ~HandlerScope() { slot_.store(previous_); }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  std::atomic<DWORD>& slot_;
  DWORD previous_;
};

}  // namespace

TComPort::TComPort(classlib::TObject* owner, TComPortTexts texts)
    : owner_(owner),
      texts_(texts),
      handle_(INVALID_HANDLE_VALUE),
      parity_(this),
      flowControl_(this),
      timeouts_(this) {}

TComPort::~TComPort() {
  // A destructor must not raise. When cancelling pending I/O fails, the
  // records are set aside, so a second Close no longer needs to cancel.
  try {
    Close();
  } catch (...) {
  }
  if (connected_) {
    try {
      Close();
    } catch (...) {
    }
  }
  FreeOrphans();
}

void TComPort::SetBaudRate(TBaudRate value) {
  CheckEnum(value, br115200);
  if (Changed(baudRate_, value)) ApplyLineSettings();
}

void TComPort::SetPort(TPortType value) {
  CheckEnum(value, COM12);
  if (port_ == value) return;
  if (connected_) {
    Close();
    port_ = value;
    Open();
  } else {
    port_ = value;
  }
}

void TComPort::SetStopBits(TStopBits value) {
  CheckEnum(value, sbTwoStopBits);
  if (Changed(stopBits_, value)) ApplyLineSettings();
}

void TComPort::SetDataBits(TDataBits value) {
  CheckEnum(value, dbEight);
  if (Changed(dataBits_, value)) ApplyLineSettings();
}

void TComPort::SetDiscardNull(bool value) {
  if (Changed(discardNull_, value)) ApplyLineSettings();
}

void TComPort::SetEventChar(std::uint8_t value) {
  if (Changed(eventChar_, value)) ApplyLineSettings();
}

void TComPort::SetWriteBufSize(std::uint32_t value) {
  if (Changed(writeBufSize_, value)) ApplyBufferSizes();
}

void TComPort::SetReadBufSize(std::uint32_t value) {
  // The Xon/Xoff limits are a quarter of it and must fit 16 bits; refused
  // here so that a bad size never makes a later Open fail.
  if (value / 4 > 65535) throw classlib::ERangeError();
  if (Changed(readBufSize_, value)) ApplyBufferSizes();
}

void TComPort::SetSyncMethod(TSyncMethod value) {
  CheckEnum(value, smNone);
  if (syncMethod_ == value) return;
  // The event thread reads it without a lock.
  if (connected_) throw EComPort("Cannot set SyncMethod while connected");
  syncMethod_ = value;
}

// ---- Open and close ----

std::string TComPort::DeviceName() const {
  return "\\\\.\\COM" + std::to_string(static_cast<int>(port_) + 1);
}

void TComPort::Open() {
  Close();
  rxOverflow_ = false;
  OpenDevice();
  connected_ = true;
  try {
    ApplySettings();
  } catch (...) {
    CloseDevice();
    connected_ = false;
    throw;
  }
  if (syncMethod_ == smWindow) {
    window_ = classlib::AllocateHWnd(
        [this](UINT msg, WPARAM wParam, LPARAM lParam) { return WindowProc(msg, wParam, lParam); });
  }
  if (events_.Empty()) {
    threadCreated_ = false;
  } else {
    thread_ = std::make_unique<TComThread>(this);
    threadCreated_ = true;
  }
  if (OnOpen) OnOpen(this);
}

void TComPort::Close() {
  if (!connected_) return;
  RefuseFromHandler("close");
  AbortPendingOperations();
  if (threadCreated_) {
    // Joins the thread; the join serves its synchronous calls, so a delivery
    // that is waiting runs its handlers here.
    thread_.reset();
    threadCreated_ = false;
  }
  CloseDevice();
  connected_ = false;
  if (window_ != nullptr) {
    classlib::DeallocateHWnd(window_);
    window_ = nullptr;
  }
  if (OnClose) OnClose(this);
}

void TComPort::RefuseFromHandler(const char* what) const {
  // The event thread is waiting for the handler that would wait for it.
  if (handlerThread_.load() == GetCurrentThreadId()) {
    throw std::logic_error(std::string("Cannot ") + what +
                           " the port from one of its own event handlers");
  }
}

void TComPort::OpenDevice() {
  const std::string path = DeviceName();
  handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Refused because someone has it: name what it resolved to, so the
    // failure can be shown with its holder.
    FailWith(texts_.openFailed, error,
             error == ERROR_ACCESS_DENIED ? platform::ResolveDevice(path) : std::string());
  }
}

void TComPort::CloseDevice() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  // Nothing can complete into a record once the handle is closed.
  FreeOrphans();
}

void TComPort::FreeOrphans() {
  for (PendingOp* op : orphans_) ReleaseOp(op);
  orphans_.clear();
}

void TComPort::ApplySettings() {
  ApplyBufferSizes();
  ApplyLineSettings();
  ApplyTimeouts();
}

void TComPort::ApplyBufferSizes() {
  if (!connected_) return;
  if (!SetupComm(handle_, readBufSize_, writeBufSize_)) {
    FailWith(texts_.setQueuesFailed, GetLastError());
  }
}

void TComPort::ApplyLineSettings() {
  if (!connected_) return;
  const std::uint32_t limit = readBufSize_ / 4;
  if (limit > 65535) throw classlib::ERangeError();

  // Built from zero every time: the device's current state is never read.
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = BaudRateValue(baudRate_);
  DWORD flags = DCB_fBinary;
  if (parity_.Check()) flags |= DCB_fParity;
  if (flowControl_.OutCtsFlow()) flags |= DCB_fOutxCtsFlow;
  if (flowControl_.OutDsrFlow()) flags |= DCB_fOutxDsrFlow;
  flags |= static_cast<DWORD>(flowControl_.ControlDtr()) << DCB_fDtrControlShift;
  if (flowControl_.XonXoffOut()) flags |= DCB_fOutX;
  if (flowControl_.XonXoffIn()) flags |= DCB_fInX;
  if (parity_.Replace()) flags |= DCB_fErrorChar;
  if (discardNull_) flags |= DCB_fNull;
  flags |= static_cast<DWORD>(flowControl_.ControlRts()) << DCB_fRtsControlShift;
  dcb.Flags = flags;
  dcb.XonLim = static_cast<WORD>(limit);
  dcb.XoffLim = static_cast<WORD>(limit);
  dcb.ByteSize = static_cast<BYTE>(static_cast<int>(dataBits_) + 5);
  dcb.Parity = static_cast<BYTE>(parity_.Bits());
  dcb.StopBits = static_cast<BYTE>(stopBits_);
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  dcb.ErrorChar = static_cast<char>(parity_.Replace() ? parity_.ReplaceChar() : 0);
  dcb.EofChar = 0;
  dcb.EvtChar = static_cast<char>(eventChar_);
  if (!SetCommState(handle_, &dcb)) Fail("Unable to set com state: ", GetLastError());
}

void TComPort::ApplyTimeouts() {
  if (!connected_) return;
  const auto convert = [](int ms) -> DWORD {
    if (ms == -1) return MAXDWORD;
    if (ms < -1) throw classlib::ERangeError();
    return static_cast<DWORD>(ms);
  };
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = convert(timeouts_.ReadInterval());
  t.ReadTotalTimeoutMultiplier = convert(timeouts_.ReadTotalMultiplier());
  t.ReadTotalTimeoutConstant = convert(timeouts_.ReadTotalConstant());
  t.WriteTotalTimeoutMultiplier = convert(timeouts_.WriteTotalMultiplier());
  t.WriteTotalTimeoutConstant = convert(timeouts_.WriteTotalConstant());
  if (!SetCommTimeouts(handle_, &t)) Fail("Unable to set com state: ", GetLastError());
}

void TComPort::Fail(const char* step, DWORD error) const {
  throw EComPort(step + std::to_string(error), std::string(), static_cast<int>(port_) + 1, error);
}

void TComPort::FailWith(const char* text, DWORD error, std::string refusedDevice) const {
  const std::string_view format = text != nullptr ? text : "";
  const std::pair<std::string_view, std::string> fields[] = {{"{device}", DeviceName()},
                                                             {"{error}", std::to_string(error)}};
  std::string message;
  for (std::size_t i = 0; i < format.size();) {
    const auto* field = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) {
      return format.compare(i, f.first.size(), f.first) == 0;
    });
    if (field != std::end(fields)) {
      message += field->second;
      i += field->first.size();
    } else {
      message += format[i++];
    }
  }
  throw EComPort(message, std::move(refusedDevice), static_cast<int>(port_) + 1, error);
}

// ---- Reads, writes and pending operations ----

void TComPort::ReleaseOp(PendingOp* op) {
  CloseHandle(op->ov.hEvent);
  delete op;
}

int TComPort::WriteText(const std::string& text, bool wait) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) {
    throw classlib::ERangeError();
  }
  auto* op = new PendingOp;
  op->ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  op->data = text;
  pending_.Push(op);

  if (WriteFile(handle_, op->data.data(), static_cast<DWORD>(op->data.size()), &op->transferred,
                &op->ov)) {
    pending_.Pop();
    const int count = ClampToInt(op->transferred);
    ReleaseOp(op);
    return count;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    // The record is on top: WaitForLastOperation pops and releases this one.
    return wait ? WaitForLastOperation() : -1;
  }
  pending_.Pop();
  ReleaseOp(op);
  Fail("Operation failed: ", error);
}

int TComPort::ReadText(std::string& text, int count, bool wait) {
  if (count < 1) throw classlib::ERangeError();
  text.resize(static_cast<std::size_t>(count));
  auto* op = new PendingOp;
  op->ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  op->data.assign(static_cast<std::size_t>(count), '\0');
  op->destination = &text;
  pending_.Push(op);

  if (ReadFile(handle_, op->data.data(), static_cast<DWORD>(count), &op->transferred, &op->ov)) {
    pending_.Pop();
    const DWORD n = op->transferred;
    text.replace(0, n, op->data.data(), n);
    ReleaseOp(op);
    return ClampToInt(n);
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) return wait ? WaitForLastOperation() : -1;
  pending_.Pop();
  ReleaseOp(op);
  Fail("Operation aborted: ", error);
}

int TComPort::WaitForLastOperation() {
  if (pending_.IsEmpty()) return -2;
  auto* op = static_cast<PendingOp*>(pending_.Pop());
  DWORD count = 0;
  if (WaitForSingleObject(op->ov.hEvent, INFINITE) != WAIT_OBJECT_0) {
    // Still running as far as we know: the system may complete into the
    // record later, so it lives until the handle is closed.
    const DWORD error = GetLastError();
    orphans_.push_back(op);
    Fail("Operation failed: ", error);
  }
  if (!GetOverlappedResult(handle_, &op->ov, &count, FALSE)) {
    const DWORD error = GetLastError();
    ReleaseOp(op);
    Fail("Operation failed: ", error);
  }
  if (op->destination != nullptr) {
    const DWORD n = count < op->data.size() ? count : static_cast<DWORD>(op->data.size());
    op->destination->replace(0, n, op->data.data(), n);
  }
  ReleaseOp(op);
  return ClampToInt(count);
}

void TComPort::AbortPendingOperations() {
  if (pending_.IsEmpty()) return;
  const bool purged = PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT) != FALSE;
  const DWORD error = purged ? ERROR_SUCCESS : GetLastError();
  while (!pending_.IsEmpty()) {
    auto* op = static_cast<PendingOp*>(pending_.Pop());
    if (purged) {
      ReleaseOp(op);
    } else {
      orphans_.push_back(op);
    }
  }
  if (!purged) Fail("Cannot abort operation: ", error);
}

int TComPort::BytesWaiting() {
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(handle_, &errors, &stat)) Fail("Unable to read com status: ", GetLastError());
  if ((errors & CE_RXOVER) != 0) rxOverflow_ = true;
  return ClampToInt(stat.cbInQue);
}

void TComPort::CheckDevice() {
  if (!connected_) return;
  DWORD errors = 0;
  COMSTAT stat{};
  if (!ClearCommError(handle_, &errors, &stat)) Fail("Operation failed: ", GetLastError());
  // Clearing the errors must not lose the overflow: a reply was cut.
  if ((errors & CE_RXOVER) != 0) rxOverflow_ = true;
}

namespace {
bool ModemLine(HANDLE handle, DWORD bit) {
  DWORD status = 0;
  if (!GetCommModemStatus(handle, &status)) {
    throw EComPort("Unable to read com status: " + std::to_string(GetLastError()));
  }
  return (status & bit) != 0;
}
}  // namespace

bool TComPort::ReadCTS() { return ModemLine(handle_, MS_CTS_ON); }
bool TComPort::ReadDSR() { return ModemLine(handle_, MS_DSR_ON); }
bool TComPort::ReadRLSD() { return ModemLine(handle_, MS_RLSD_ON); }
bool TComPort::ReadRing() { return ModemLine(handle_, MS_RING_ON); }

void TComPort::SwitchRts(bool on) {
  if (!EscapeCommFunction(handle_, on ? SETRTS : CLRRTS)) {
    Fail("Unable to set signal: ", GetLastError());
  }
}

// ---- Event calls (main thread, or the event thread with smNone) ----

void TComPort::DoRxChar() {
  if (OnRxChar) OnRxChar(this, BytesWaiting());
}
void TComPort::DoTxEmpty() {
  if (OnTxEmpty) OnTxEmpty(this);
}
void TComPort::DoBreak() {
  if (OnBreak) OnBreak(this);
}
void TComPort::DoRing() {
  if (OnLineWatch) OnLineWatch(evRing);
  if (OnRing) OnRing(this);
}
void TComPort::DoCTS() {
  if (OnLineWatch) OnLineWatch(evCTS);
  if (OnCTS) OnCTS(this);
}
void TComPort::DoDSR() {
  if (OnLineWatch) OnLineWatch(evDSR);
  if (OnDSR) OnDSR(this);
}
void TComPort::DoRxFlag() {
  if (OnRxFlag) OnRxFlag(this);
}
void TComPort::DoRLSD() {
  if (OnLineWatch) OnLineWatch(evRLSD);
  if (OnRLSD) OnRLSD(this);
}
void TComPort::DoError() {
  if (OnError) OnError(this);
}
void TComPort::DoRx80Full() {
  if (OnRx80Full) OnRx80Full(this);
}

void TComPort::DoEvent(DWORD bit) {
  switch (bit) {
    case EV_RXCHAR:
      DoRxChar();
      break;
    case EV_TXEMPTY:
      DoTxEmpty();
      break;
    case EV_BREAK:
      DoBreak();
      break;
    case EV_RING:
      DoRing();
      break;
    case EV_CTS:
      DoCTS();
      break;
    case EV_DSR:
      DoDSR();
      break;
    case EV_RXFLAG:
      DoRxFlag();
      break;
    case EV_RLSD:
      DoRLSD();
      break;
    case EV_ERR:
      DoError();
      break;
    case EV_RX80FULL:
      DoRx80Full();
      break;
    default:
      break;
  }
}

// Main thread: the notification window's procedure (smWindow).
LRESULT TComPort::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COMPORT_EVENT) return DefWindowProcA(window_, msg, wParam, lParam);
  HandlerScope scope(handlerThread_);
  // An error escaping a handler goes to the application's exception handler
  // (the hidden window's dispatcher reports it); the event thread only sent
  // a message and carries on.
  for (const EventRow& row : kEventOrder) {
    if (wParam == row.bit) {
      DoEvent(row.bit);
      break;
    }
  }
  return 0;
}

// ---- TComThread ----

DWORD TComThread::WatchMask(TEvents events) {
  DWORD mask = 0;
  for (const EventRow& row : kEventOrder) {
    if (events.Contains(row.event)) mask |= row.bit;
  }
  return mask;
}

TComThread::TComThread(TComPort* port) : classlib::TThread(true), port_(port) {
  stopEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Not examined: with a failed mask the waits report what the port allows.
  SetCommMask(port_->handle_, WatchMask(port_->events_));
  Resume();
}

TComThread::~TComThread() {
  SignalStop();
  // On the main thread this keeps serving the synchronous calls of Execute,
  // so a delivery in progress finishes instead of waiting for us forever.
  WaitFor();
  CloseHandle(stopEvent_);
}

void TComThread::SignalStop() { SetEvent(stopEvent_); }

void TComThread::Execute() {
  const HANDLE port = port_->handle_;
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  const HANDLE waitList[2] = {stopEvent_, ov.hEvent};
  bool outstanding = false;  // a WaitCommEvent may still complete into `ov`
  try {
    for (;;) {
      if (WaitCommEvent(port, &eventMask_, &ov)) {
        outstanding = false;
      } else if (GetLastError() == ERROR_IO_PENDING) {
        outstanding = true;
      } else {
        // The wait could not even start (the device is gone): waiting for it
        // again would spin, so deliver nothing more and wait for the stop.
        outstanding = false;
        WaitForSingleObject(stopEvent_, INFINITE);
        break;
      }
      const DWORD woken = WaitForMultipleObjects(2, waitList, FALSE, INFINITE);
      if (woken != WAIT_OBJECT_0 + 1) break;  // the stop event (it wins) or a failed wait
      outstanding = false;
      DWORD unused = 0;
      if (GetOverlappedResult(port, &ov, &unused, FALSE)) DispatchEvents();
    }
  } catch (...) {
    // A handler failed; no wait is outstanding during a dispatch.
    CloseHandle(ov.hEvent);
    throw;
  }
  if (outstanding) {
    // An empty watch mask completes the outstanding wait; `ov` and its event
    // must outlive that completion.
    if (!SetCommMask(port, 0)) CancelIo(port);
    WaitForSingleObject(ov.hEvent, INFINITE);
  }
  PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  CloseHandle(ov.hEvent);
}

// Event thread: hands one wake-up's events over by the port's SyncMethod.
void TComThread::DispatchEvents() {
  switch (port_->syncMethod_) {
    case smSynchronize:
      // Blocks until the main thread processes messages (or joins us in
      // Close). A handler must therefore never close the port.
      Synchronize([this] { RunHandlers(); });
      break;
    case smWindow:
      SendEventMessages();
      break;
    case smNone:
      RunHandlers();
      break;
  }
}

void TComThread::RunHandlers() {
  HandlerScope scope(port_->handlerThread_);
  for (const EventRow& row : kEventOrder) {
    if ((eventMask_ & row.bit) != 0) port_->DoEvent(row.bit);
  }
}

void TComThread::SendEventMessages() {
  for (const EventRow& row : kEventOrder) {
    if ((eventMask_ & row.bit) != 0) SendMessageA(port_->window_, WM_COMPORT_EVENT, row.bit, 0);
  }
}

}  // namespace serial
