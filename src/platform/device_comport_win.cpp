// The COM port transport on Windows: the system's own serial driver through
// \\.\COMn, opened for overlapped I/O, feeding the same comm object as the
// tty and RFC 2217 transports do.
//
// How this works: an event thread keeps one overlapped read of one byte
// pending (no time-outs: it completes when a byte arrives; the "return at
// once" time-outs do not work alike on every driver, Wine's among them), and
// then takes what else the driver holds (ClearCommError's count); and it
// keeps one WaitCommEvent for the modem lines, breaks and errors, and waits for
// those, for the end of a pending write and for Stop. It hands what was
// read to the sink, takes the line errors (ClearCommError), reads the modem
// lines (GetCommModemStatus) and reports what changed. Output goes
// out as one overlapped write at a time: Transmit takes a chunk when no
// write is pending, and the event thread says TransmitReady when a write the
// comm object waited on is done (flow control can hold one back for long).
// Settings go through SetCommState, DTR and RTS through EscapeCommFunction
// (not for a line in handshake mode: the driver owns it then).
//
// Device quirks:
// - Some ports have no modem lines (Wine's COM port on a pseudo-terminal,
//   some virtual ports): reading or setting them is "not supported". Such a
//   port reads as status 0, never reports a line change, and takes DTR/RTS
//   changes without effect, as a pty does under the tty transport.
// - A ring can be over before the lines are read after EV_RING; it is then
//   reported as a short pulse, so the comm object still raises EV_RING.
// - When a USB adapter is pulled out, the driver fails the pending calls
//   with ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND or ERROR_DEVICE_REMOVED:
//   all of them mean the device is gone.
#include "platform/device.h"

// From here on the system's header owns the plain Win32 names: its macros
// would break the platform's own constants of the same names, so below only
// the system's constants are used (both number everything the same), and
// the platform's types only through win::.
#undef INVALID_HANDLE_VALUE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

constexpr DWORD kModemLines = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON;
constexpr DWORD kLineErrors = CE_RXOVER | CE_OVERRUN | CE_RXPARITY | CE_FRAME | CE_BREAK;
constexpr std::size_t kChunk = 4096;

// "COM7" as well as "\\.\COM7" (the plain name reaches only COM1 to COM9).
std::string DevicePath(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0) return path;
  return "\\\\.\\" + path;
}

win::DWORD OpenError(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ERROR_FILE_NOT_FOUND;
    case ERROR_SHARING_VIOLATION:
      return ERROR_ACCESS_DENIED;  // another program has the port
    default:
      return error;
  }
}

// The port has no modem lines to read or set.
bool NoLines(DWORD error) {
  return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
         error == ERROR_CALL_NOT_IMPLEMENTED;
}

// A failure of an open port.
win::DWORD Broken(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_HANDLE:
      return ERROR_DEVICE_NOT_CONNECTED;
    default:
      return ERROR_GEN_FAILURE;
  }
}

class ComPortTransport final : public Transport {
 public:
  explicit ComPortTransport(const std::string& path) : path_(DevicePath(path)) {}
  ~ComPortTransport() override { Stop(); }
  ComPortTransport(const ComPortTransport&) = delete;
  ComPortTransport& operator=(const ComPortTransport&) = delete;

  win::DWORD Start(CommSink* sink) override {
    if (port_ != INVALID_HANDLE_VALUE) return ERROR_ACCESS_DENIED;
    const HANDLE h = ::CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return OpenError(::GetLastError());
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(h, &dcb)) {
      ::CloseHandle(h);
      return ERROR_NOT_SUPPORTED;  // not a serial device
    }
    ::SetupComm(h, kChunk, kChunk);
    COMMTIMEOUTS timeouts{0, 0, 0, 0, 0};  // a read waits for all it asked for
    DWORD status = 0;
    if (!::SetCommTimeouts(h, &timeouts) ||
        !::SetCommMask(h, EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_BREAK | EV_ERR)) {
      const DWORD error = ::GetLastError();
      ::CloseHandle(h);
      return error == ERROR_INVALID_FUNCTION ? ERROR_NOT_SUPPORTED : Broken(error);
    }
    noLines_ = false;
    if (!::GetCommModemStatus(h, &status)) {
      const DWORD error = ::GetLastError();
      if (!NoLines(error)) {
        ::CloseHandle(h);
        return Broken(error);
      }
      noLines_ = true;
      status = 0;
    }
    ::PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    for (HANDLE* e : {&stop_, &commEvent_, &readEvent_, &writeEvent_})
      *e = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    port_ = h;
    sink_ = sink;
    failed_ = 0;
    lastStatus_ = status & kModemLines;
    sink_->ModemStatusChanged(lastStatus_);
    io_ = std::thread([this] { EventLoop(); });
    return 0;
  }

  win::DWORD Configure(const win::DCB& ours) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port_, &dcb)) return Broken(::GetLastError());
    const auto flag = [&ours](win::DWORD mask) -> DWORD { return (ours.Flags & mask) != 0; };
    dcb.BaudRate = ours.BaudRate;
    dcb.ByteSize = ours.ByteSize;
    dcb.Parity = ours.Parity;
    dcb.StopBits = ours.StopBits;
    dcb.XonLim = ours.XonLim;
    dcb.XoffLim = ours.XoffLim;
    dcb.XonChar = ours.XonChar;
    dcb.XoffChar = ours.XoffChar;
    dcb.ErrorChar = ours.ErrorChar;
    dcb.EofChar = ours.EofChar;
    dcb.EvtChar = ours.EvtChar;
    dcb.fBinary = TRUE;
    dcb.fParity = flag(win::DCB_fParity);
    dcb.fOutxCtsFlow = flag(win::DCB_fOutxCtsFlow);
    dcb.fOutxDsrFlow = flag(win::DCB_fOutxDsrFlow);
    dcb.fDtrControl = win::DcbDtrControl(ours);
    dcb.fDsrSensitivity = flag(win::DCB_fDsrSensitivity);
    dcb.fTXContinueOnXoff = flag(win::DCB_fTXContinueOnXoff);
    dcb.fOutX = flag(win::DCB_fOutX);
    dcb.fInX = flag(win::DCB_fInX);
    dcb.fErrorChar = flag(win::DCB_fErrorChar);
    dcb.fNull = flag(win::DCB_fNull);
    dcb.fRtsControl = win::DcbRtsControl(ours);
    dcb.fAbortOnError = FALSE;  // the comm object above keeps the error state
    if (!::SetCommState(port_, &dcb)) {
      const DWORD error = ::GetLastError();
      return error == ERROR_INVALID_PARAMETER ? error : Broken(error);
    }
    dtrByDriver_ = dcb.fDtrControl == DTR_CONTROL_HANDSHAKE;
    rtsByDriver_ =
        dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE;
    return 0;
  }

  win::DWORD SetControlLines(bool dtr, bool rts) override {
    if (noLines_) return 0;
    if (!dtrByDriver_ && !::EscapeCommFunction(port_, dtr ? SETDTR : CLRDTR))
      return LineFailure(::GetLastError());
    if (!rtsByDriver_ && !::EscapeCommFunction(port_, rts ? SETRTS : CLRRTS))
      return LineFailure(::GetLastError());
    return 0;
  }

  win::DWORD SetBreak(bool on) override {
    if (!::EscapeCommFunction(port_, on ? SETBREAK : CLRBREAK)) return Broken(::GetLastError());
    return 0;
  }

  std::size_t Transmit(const std::uint8_t* data, std::size_t size, win::DWORD& error) override {
    std::lock_guard lock(writeMu_);
    error = 0;
    if (writing_ && !FinishWriteLocked()) {
      wantReady_ = true;  // still going out: the event thread says when it is done
      return 0;
    }
    if (failed_ != 0) {
      error = failed_;
      return 0;
    }
    const std::size_t n = std::min(size, kChunk);
    if (n < size) wantReady_ = true;  // the rest once this chunk is out
    writeBuffer_.assign(data, data + n);
    ::ResetEvent(writeEvent_);
    writeOv_ = OVERLAPPED{};
    writeOv_.hEvent = writeEvent_;
    if (::WriteFile(port_, writeBuffer_.data(), static_cast<DWORD>(n), nullptr, &writeOv_))
      return n;
    const DWORD e = ::GetLastError();
    if (e != ERROR_IO_PENDING) {
      error = Broken(e);
      return 0;
    }
    writing_ = true;
    return n;
  }

  win::DWORD ReadModemStatus(win::DWORD& modemStatus) override {
    DWORD status = 0;
    modemStatus = 0;
    if (noLines_) return 0;
    if (!::GetCommModemStatus(port_, &status)) return Broken(::GetLastError());
    modemStatus = status & kModemLines;
    return 0;
  }

  win::DWORD Purge(win::DWORD flags) override {
    DWORD what = flags & (PURGE_TXCLEAR | PURGE_RXCLEAR);
    if (what == 0) return 0;
    // The write in progress goes too: it is output the driver still holds.
    if (what & PURGE_TXCLEAR) what |= PURGE_TXABORT;
    if (!::PurgeComm(port_, what)) return Broken(::GetLastError());
    return 0;
  }

  void Stop() override {
    if (port_ == INVALID_HANDLE_VALUE) return;
    ::SetEvent(stop_);
    if (io_.joinable()) io_.join();
    {
      std::lock_guard lock(writeMu_);
      if (writing_) {
        ::CancelIoEx(port_, &writeOv_);
        DWORD n = 0;
        ::GetOverlappedResult(port_, &writeOv_, &n, TRUE);
        writing_ = false;
      }
    }
    // Closing the last handle drops DTR and RTS, as the driver does.
    ::CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
    for (HANDLE* e : {&stop_, &commEvent_, &readEvent_, &writeEvent_}) {
      if (*e != nullptr) ::CloseHandle(*e);
      *e = nullptr;
    }
    sink_ = nullptr;
  }

 private:
  win::DWORD LineFailure(DWORD error) {
    if (!NoLines(error)) return Broken(error);
    noLines_ = true;
    return 0;
  }

  // With writeMu_ held: whether the pending write is over (done, aborted by
  // a purge, or failed, which marks the port failed).
  bool FinishWriteLocked() {
    DWORD n = 0;
    if (!::GetOverlappedResult(port_, &writeOv_, &n, FALSE)) {
      const DWORD e = ::GetLastError();
      if (e == ERROR_IO_INCOMPLETE) return false;
      if (e != ERROR_OPERATION_ABORTED && failed_ == 0) failed_ = Broken(e);
    }
    writing_ = false;
    ::ResetEvent(writeEvent_);
    return true;
  }

  void Fail(win::DWORD error) {
    {
      std::lock_guard lock(writeMu_);
      if (failed_ == 0) failed_ = error;
    }
    sink_->Failed(error);
  }

  // Event thread: takes and reports the line errors; false when the port
  // failed. `waiting`: the bytes the driver holds.
  bool TakeLineErrors(DWORD mask, DWORD* waiting = nullptr) {
    DWORD errors = 0;
    COMSTAT stat{};
    if (!::ClearCommError(port_, &errors, &stat)) {
      Fail(Broken(::GetLastError()));
      return false;
    }
    if (waiting != nullptr) *waiting = stat.cbInQue;
    DWORD lineErrors = errors & kLineErrors;
    if (mask & EV_BREAK) lineErrors |= CE_BREAK;
    if (lineErrors != 0) sink_->LineError(lineErrors);
    return true;
  }

  // Event thread: reports what the modem lines did; false when the port failed.
  bool ReadLines(DWORD mask) {
    DWORD status = 0;
    if (!::GetCommModemStatus(port_, &status)) {
      Fail(Broken(::GetLastError()));
      return false;
    }
    status &= kModemLines;
    if ((mask & EV_RING) && !((status | lastStatus_) & MS_RING_ON))
      sink_->ModemStatusChanged(status | MS_RING_ON);  // the pulse, already over
    if (status != lastStatus_ || (mask & EV_RING)) sink_->ModemStatusChanged(status);
    lastStatus_ = status;
    return true;
  }

  // One overlapped operation of the event thread.
  struct Pending {
    OVERLAPPED ov{};
    bool active = false;
  };

  // Event thread: reads `size` bytes into readBuffer_ + `at`; true when
  // the read is done (`n` set) or pending (`read.active`), false when the
  // port failed.
  bool Read(Pending& read, DWORD at, DWORD size, DWORD& n) {
    read.ov = OVERLAPPED{};
    read.ov.hEvent = readEvent_;
    ::ResetEvent(readEvent_);
    n = 0;
    if (::ReadFile(port_, readBuffer_ + at, size, &n, &read.ov)) return true;
    const DWORD e = ::GetLastError();
    if (e != ERROR_IO_PENDING) {
      Fail(Broken(e));
      return false;
    }
    read.active = true;
    return true;
  }

  // Event thread: the first byte came (`n` is 1); takes the rest the driver
  // holds and hands it all over. False when the port failed.
  bool Deliver(Pending& read, DWORD n) {
    DWORD waiting = 0;
    if (n > 0 && !TakeLineErrors(0, &waiting)) return false;
    if (waiting > 0) {
      DWORD more = 0;
      if (!Read(read, n, std::min<DWORD>(waiting, sizeof readBuffer_ - n), more)) return false;
      // There already: the read ends at once, or soon.
      if (read.active && !::GetOverlappedResult(port_, &read.ov, &more, TRUE)) {
        Fail(Broken(::GetLastError()));
        return false;
      }
      read.active = false;
      n += more;
    }
    if (n > 0) sink_->Received(readBuffer_, n);
    return true;
  }

  // Event thread: starts the wait for the next byte; false when the port
  // failed. A byte that is there already is handed over at once.
  bool StartRead(Pending& read) {
    for (;;) {
      DWORD n = 0;
      if (!Read(read, 0, 1, n)) return false;
      if (read.active) return true;
      if (!Deliver(read, n)) return false;
      if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return true;
    }
  }

  // Event thread: starts the next wait for line events; false when the port
  // failed. A port without modem lines is left without one.
  bool StartLineWait(Pending& wait) {
    while (!noLines_) {
      wait.ov = OVERLAPPED{};
      wait.ov.hEvent = commEvent_;
      ::ResetEvent(commEvent_);
      mask_ = 0;
      if (!::WaitCommEvent(port_, &mask_, &wait.ov)) {
        const DWORD e = ::GetLastError();
        if (e == ERROR_IO_PENDING) {
          wait.active = true;
          return true;
        }
        if (NoLines(e)) {
          noLines_ = true;
          return true;
        }
        Fail(Broken(e));
        return false;
      }
      if (!TakeLineErrors(mask_) || !ReadLines(mask_)) return false;
    }
    return true;
  }

  // Event thread: ends an operation still pending before its record goes.
  void Cancel(Pending& p) {
    if (!p.active) return;
    ::CancelIoEx(port_, &p.ov);
    DWORD unused = 0;
    ::GetOverlappedResult(port_, &p.ov, &unused, TRUE);
    p.active = false;
  }

  void EventLoop() {
    Pending read, wait;
    bool ok = StartRead(read) && StartLineWait(wait);
    while (ok) {
      // The write event always: a write may start while this thread waits.
      HANDLE handles[4] = {stop_, writeEvent_};
      DWORD count = 2;
      const DWORD writeAt = 1;
      const DWORD readAt = read.active ? count : MAXDWORD;
      if (read.active) handles[count++] = readEvent_;
      const DWORD waitAt = wait.active ? count : MAXDWORD;
      if (wait.active) handles[count++] = commEvent_;
      const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, INFINITE) - WAIT_OBJECT_0;
      if (r >= count || r == 0) break;  // Stop, or the wait itself failed
      DWORD n = 0;
      if (r == readAt) {
        read.active = false;
        if (!::GetOverlappedResult(port_, &read.ov, &n, FALSE)) {
          Fail(Broken(::GetLastError()));
          break;
        }
        ok = Deliver(read, n) && StartRead(read);
      } else if (r == waitAt) {
        wait.active = false;
        if (!::GetOverlappedResult(port_, &wait.ov, &n, FALSE)) {
          Fail(Broken(::GetLastError()));
          break;
        }
        ok = TakeLineErrors(mask_) && ReadLines(mask_) && StartLineWait(wait);
      } else if (r == writeAt) {
        bool ready = false;
        {
          std::lock_guard lock(writeMu_);
          // A write that was done at once signals too.
          if (!writing_ || FinishWriteLocked()) {
            ::ResetEvent(writeEvent_);
            ready = wantReady_;
            wantReady_ = false;
          }
        }
        if (ready) sink_->TransmitReady();
      }
    }
    Cancel(read);
    Cancel(wait);
  }

  std::string path_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  HANDLE commEvent_ = nullptr;
  HANDLE readEvent_ = nullptr;
  HANDLE writeEvent_ = nullptr;
  CommSink* sink_ = nullptr;
  std::thread io_;
  DWORD lastStatus_ = 0;  // event thread, as the next two
  DWORD mask_ = 0;
  std::uint8_t readBuffer_[kChunk];
  std::atomic<bool> noLines_{false};
  bool dtrByDriver_ = false;
  bool rtsByDriver_ = false;

  std::mutex writeMu_;  // guards the fields below
  OVERLAPPED writeOv_{};
  std::vector<std::uint8_t> writeBuffer_;
  bool writing_ = false;
  bool wantReady_ = false;
  win::DWORD failed_ = 0;
};

}  // namespace

std::unique_ptr<Transport> MakeSerialTransport(const std::string& path) {
  return std::make_unique<ComPortTransport>(path);
}

std::string DefaultSerialDevice(int n) { return "\\\\.\\COM" + std::to_string(n); }

}  // namespace platform
