// The serial port component: TComPort and its event thread TComThread.
//
// How this works: TComPort opens one COM device exclusively for overlapped
// I/O, writes its line settings, queue sizes and time-outs to it, and offers
// reads, writes and modem-line reads on the main thread. While it is open and
// its Events set is not empty, a TComThread waits on the device for those
// events and hands every wake-up to the port's handlers in a fixed order,
// either on the main thread (smSynchronize, smWindow) or on itself (smNone).
//
// Threads: every public operation runs on the main thread. The event thread
// only waits, reads the handle, SyncMethod and the notification window, and
// delivers. Open applies all settings before the thread starts; Close cancels
// pending I/O and joins the thread before the handle is closed, so no lock is
// needed. A join on the main thread keeps serving the thread's synchronous
// calls, which is why a handler must never close the port (it would wait for
// the very thread that waits for it); TComPort refuses such a call.
//
// Every failure of the device raises EComPort with a message naming the step
// and the system error number; out-of-range values raise classlib::ERangeError.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "classlib/object.h"
#include "classlib/thread.h"
#include "platform/win32.h"
#include "serial/gen_alg.h"

namespace serial {

/// A failure of the serial device: the message names the step and ends in
/// the system error number.
class EComPort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  EComPort(const std::string& message, std::string refusedDevice)
      : std::runtime_error(message), refusedDevice_(std::move(refusedDevice)) {}
  /// A failure of the port COM`port` (1..12) with the error number `error`.
  EComPort(const std::string& message, std::string refusedDevice, int port, unsigned long error)
      : std::runtime_error(message),
        refusedDevice_(std::move(refusedDevice)),
        port_(port),
        error_(error) {}

  /// When the open was refused because the device is in use (access denied):
  /// what the port resolved to (a tty path, a URL), so that whoever shows the
  /// failure can also say who holds it. Empty for every other failure.
  const std::string& RefusedDevice() const { return refusedDevice_; }
  /// The port's number (COMn), or 0 when the failure names none.
  int Port() const { return port_; }
  /// The error number in the message, or 0 when it has none.
  unsigned long Error() const { return error_; }

 private:
  std::string refusedDevice_;
  int port_ = 0;
  unsigned long error_ = 0;
};

// The order of the values is their number. The fixed underlying type keeps
// a value cast from a bad number well-defined, so setters can refuse it.
enum TBaudRate : int {
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200
};
enum TPortType : int { COM1, COM2, COM3, COM4, COM5, COM6, COM7, COM8, COM9, COM10, COM11, COM12 };
enum TStopBits : int { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits : int { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits : int { prNone, prOdd, prEven, prMark, prSpace };
enum TDtrFlowControl : int { dtrDisable, dtrEnable, dtrHandshake };
enum TRtsFlowControl : int { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TEvent : int {
  evRxChar,
  evTxEmpty,
  evRxFlag,
  evRing,
  evBreak,
  evCTS,
  evDSR,
  evError,
  evRLSD,
  evRx80Full
};
enum TSyncMethod : int { smSynchronize, smWindow, smNone };

/// The baud rate of a TBaudRate value (110 ... 115200).
win::DWORD BaudRateValue(TBaudRate rate);

/// A set of TEvent: bit n stands for the event numbered n.
class TEvents {
 public:
  static constexpr std::uint16_t kAllMask = 0x03FF;

  constexpr TEvents() = default;
  constexpr TEvents(std::initializer_list<TEvent> events) {
    for (TEvent e : events) Include(e);
  }
  /// Bits above the ten events are dropped.
  static constexpr TEvents FromMask(std::uint16_t mask) {
    TEvents s;
    s.mask_ = static_cast<std::uint16_t>(mask & kAllMask);
    return s;
  }
  static constexpr TEvents All() { return FromMask(kAllMask); }

  constexpr std::uint16_t Mask() const { return mask_; }
  constexpr bool Empty() const { return mask_ == 0; }
  constexpr bool Contains(TEvent e) const { return (mask_ & Bit(e)) != 0; }
  constexpr TEvents& Include(TEvent e) {
    mask_ = static_cast<std::uint16_t>(mask_ | Bit(e));
    return *this;
  }
  constexpr TEvents& Exclude(TEvent e) {
    mask_ = static_cast<std::uint16_t>(mask_ & ~Bit(e));
    return *this;
  }
  friend constexpr bool operator==(TEvents a, TEvents b) { return a.mask_ == b.mask_; }

 private:
  static constexpr std::uint16_t Bit(TEvent e) {
    const auto n = static_cast<unsigned>(e);
    return n < 10 ? static_cast<std::uint16_t>(1u << n) : 0;
  }
  std::uint16_t mask_ = 0;
};

/// The failure texts a user of the component may word its own way; every
/// other step's text is fixed. In a text, "{device}" stands for the device
/// name ("\\.\COM3") and "{error}" for the system error number. The texts
/// are not copied: they must outlive the port (literals, a static table).
struct TComPortTexts {
  const char* openFailed = "Unable to open {device}(Error: {error})";
  const char* setQueuesFailed = "Unable to set com state error code: {error}";
};

class TComPort;

/// Common base of the settings objects, for their copy operation.
class TComSettings : public classlib::TObject {
 public:
  /// The class name used in the assignment error.
  virtual const char* ClassName() const = 0;
  /// Copies every value of `source` (same class only; otherwise
  /// classlib::EConvertError) without re-applying anything. The destination
  /// keeps its own port, so a port's settings never start acting on another port.
  virtual void Assign(const TComSettings& source) = 0;

 protected:
  explicit TComSettings(TComPort* port) : port_(port) {}
  [[noreturn]] void AssignError(const TComSettings& source) const;
  TComPort* port_;
};

/// Parity settings; every change re-applies the line settings of an open port.
class TParity : public TComSettings {
 public:
  explicit TParity(TComPort* port) : TComSettings(port) {}
  const char* ClassName() const override { return "TParity"; }
  void Assign(const TComSettings& source) override;

  TParityBits Bits() const { return bits_; }
  void SetBits(TParityBits value);
  bool Check() const { return check_; }
  void SetCheck(bool value);
  bool Replace() const { return replace_; }
  void SetReplace(bool value);
  std::uint8_t ReplaceChar() const { return replaceChar_; }
  void SetReplaceChar(std::uint8_t value);

 private:
  TParityBits bits_ = prNone;
  bool check_ = false;
  bool replace_ = false;
  std::uint8_t replaceChar_ = 0;
};

/// Flow control and the DTR/RTS lines; every change re-applies the line
/// settings, so ControlDtr/ControlRts raise or lower the lines at once.
class TFlowControl : public TComSettings {
 public:
  explicit TFlowControl(TComPort* port) : TComSettings(port) {}
  const char* ClassName() const override { return "TFlowControl"; }
  void Assign(const TComSettings& source) override;

  bool OutCtsFlow() const { return outCtsFlow_; }
  void SetOutCtsFlow(bool value);
  bool OutDsrFlow() const { return outDsrFlow_; }
  void SetOutDsrFlow(bool value);
  TDtrFlowControl ControlDtr() const { return controlDtr_; }
  void SetControlDtr(TDtrFlowControl value);
  TRtsFlowControl ControlRts() const { return controlRts_; }
  void SetControlRts(TRtsFlowControl value);
  bool XonXoffOut() const { return xonXoffOut_; }
  void SetXonXoffOut(bool value);
  bool XonXoffIn() const { return xonXoffIn_; }
  void SetXonXoffIn(bool value);

 private:
  bool outCtsFlow_ = false;
  bool outDsrFlow_ = false;
  TDtrFlowControl controlDtr_ = dtrDisable;
  TRtsFlowControl controlRts_ = rtsDisable;
  bool xonXoffOut_ = false;
  bool xonXoffIn_ = false;
};

/// Time-outs in ms; -1 stands for the largest value (MAXDWORD). A value
/// below -1 is refused with classlib::ERangeError and not stored.
class TComTimeouts : public TComSettings {
 public:
  explicit TComTimeouts(TComPort* port) : TComSettings(port) {}
  const char* ClassName() const override { return "TComTimeouts"; }
  void Assign(const TComSettings& source) override;

  int ReadInterval() const { return readInterval_; }
  void SetReadInterval(int value);
  int ReadTotalMultiplier() const { return readTotalMultiplier_; }
  void SetReadTotalMultiplier(int value);
  int ReadTotalConstant() const { return readTotalConstant_; }
  void SetReadTotalConstant(int value);
  int WriteTotalMultiplier() const { return writeTotalMultiplier_; }
  void SetWriteTotalMultiplier(int value);
  int WriteTotalConstant() const { return writeTotalConstant_; }
  void SetWriteTotalConstant(int value);

 private:
  void Set(int& field, int value);
  int readInterval_ = -1;
  int readTotalMultiplier_ = 0;
  int readTotalConstant_ = 0;
  int writeTotalMultiplier_ = 100;
  int writeTotalConstant_ = 1000;
};

using TRxCharEvent = std::function<void(classlib::TObject* Sender, int InQue)>;

class TComThread;

/// Exclusive use of one COM port. Main thread only (see the top of this file).
class TComPort : public classlib::TObject {
 public:
  explicit TComPort(classlib::TObject* owner = nullptr, TComPortTexts texts = {});
  /// Closes the port (never raises) and frees the settings objects.
  ~TComPort() override;
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // ---- Properties ----
  TBaudRate BaudRate() const { return baudRate_; }
  void SetBaudRate(TBaudRate value);
  TPortType Port() const { return port_; }
  /// On an open port: closes it and opens the new one.
  void SetPort(TPortType value);
  TParity& Parity() { return parity_; }
  const TParity& Parity() const { return parity_; }
  TStopBits StopBits() const { return stopBits_; }
  void SetStopBits(TStopBits value);
  TDataBits DataBits() const { return dataBits_; }
  void SetDataBits(TDataBits value);
  bool DiscardNull() const { return discardNull_; }
  void SetDiscardNull(bool value);
  std::uint8_t EventChar() const { return eventChar_; }
  void SetEventChar(std::uint8_t value);
  /// Used at the next Open only.
  TEvents Events() const { return events_; }
  void SetEvents(TEvents value) { events_ = value; }
  std::uint32_t WriteBufSize() const { return writeBufSize_; }
  void SetWriteBufSize(std::uint32_t value);
  std::uint32_t ReadBufSize() const { return readBufSize_; }
  /// The Xon/Xoff limits follow at the next line-settings change. 262144 or
  /// more (a quarter above 65535) is refused with classlib::ERangeError.
  void SetReadBufSize(std::uint32_t value);
  TFlowControl& FlowControl() { return flowControl_; }
  const TFlowControl& FlowControl() const { return flowControl_; }
  TComTimeouts& Timeouts() { return timeouts_; }
  const TComTimeouts& Timeouts() const { return timeouts_; }
  TSyncMethod SyncMethod() const { return syncMethod_; }
  /// Refused with EComPort "Cannot set SyncMethod while connected" while open.
  void SetSyncMethod(TSyncMethod value);
  /// The open flag.
  bool Connected() const { return connected_; }
  classlib::TObject* Owner() const { return owner_; }
  /// The device handle (INVALID_HANDLE_VALUE while closed), for diagnostics.
  win::HANDLE Handle() const { return handle_; }
  /// The hidden window that receives the events with smWindow (null otherwise).
  win::HWND NotificationWindow() const { return window_; }

  // ---- Handlers (empty slots are skipped) ----
  TRxCharEvent OnRxChar;
  classlib::TNotifyEvent OnTxEmpty, OnBreak, OnRing, OnCTS, OnDSR, OnRLSD, OnRxFlag, OnError,
      OnOpen, OnClose, OnRx80Full;

  /// Called with evCTS, evDSR, evRLSD or evRing before that event's handler
  /// slot, whether the slot is set or not: for someone who watches the
  /// lines beside the owner's handlers. Runs where the handlers run.
  std::function<void(TEvent)> OnLineWatch;

  // ---- Operations ----
  /// Opens the port with all settings and starts event delivery (an open
  /// port is closed first).
  void Open();
  /// Cancels pending I/O, stops event delivery and closes the port; nothing
  /// when closed. Must not be called from one of this port's handlers.
  void Close();
  /// Writes all of `text` with one overlapped write. Returns the count
  /// written, or -1 when `wait` is false and the write is still pending.
  int WriteText(const std::string& text, bool wait);
  /// Resizes `text` to `count` bytes and reads into it. Returns the count
  /// read, or -1 when `wait` is false and the read is still pending; the
  /// bytes then land in `text` when WaitForLastOperation finishes the read,
  /// so `text` must live until then.
  int ReadText(std::string& text, int count, bool wait);
  /// Bytes waiting in the input queue (also clears the line-error state;
  /// an input queue overflow among it is kept for TakeReceiveOverflow).
  int BytesWaiting();
  /// The input queue overflowed since the port opened or the last call, so
  /// received bytes were lost; clears that.
  bool TakeReceiveOverflow() { return rxOverflow_.exchange(false); }
  /// Raises EComPort ("Operation failed: " and the number) when the open
  /// port's device has failed (hung up, unplugged, connection lost); nothing
  /// while it works or when the port is closed. Cheap: asks no device.
  void CheckDevice();
  bool ReadCTS();
  bool ReadDSR();
  bool ReadRLSD();
  bool ReadRing();
  /// Raises or lowers RTS now, without changing FlowControl().ControlRts().
  void SwitchRts(bool on);
  bool HasPendingOperation() const { return !pending_.IsEmpty(); }
  /// Waits for the newest pending operation; its byte count, or -2 when
  /// nothing is pending.
  int WaitForLastOperation();
  /// Cancels every pending operation.
  void AbortPendingOperations();

 private:
  friend class TComThread;
  friend class TParity;
  friend class TFlowControl;
  friend class TComTimeouts;

  struct PendingOp;

  std::string DeviceName() const;
  void OpenDevice();
  void CloseDevice();
  void ApplySettings();
  void ApplyBufferSizes();
  void ApplyLineSettings();
  void ApplyTimeouts();
  [[noreturn]] void Fail(const char* step, win::DWORD error) const;
  /// Raises `text` of the texts set, its fields filled in.
  [[noreturn]] void FailWith(const char* text, win::DWORD error,
                             std::string refusedDevice = {}) const;
  void RefuseFromHandler(const char* what) const;
  void ReleaseOp(PendingOp* op);
  void FreeOrphans();

  // The event calls of the event thread; each skips an empty slot.
  void DoRxChar();
  void DoTxEmpty();
  void DoBreak();
  void DoRing();
  void DoCTS();
  void DoDSR();
  void DoRxFlag();
  void DoRLSD();
  void DoError();
  void DoRx80Full();
  /// Calls the event call of one Win32 event bit (none for an unknown bit).
  void DoEvent(win::DWORD bit);
  win::LRESULT WindowProc(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  classlib::TObject* owner_;
  TComPortTexts texts_;

  TBaudRate baudRate_ = br9600;
  TPortType port_ = COM1;
  TStopBits stopBits_ = sbOneStopBit;
  TDataBits dataBits_ = dbEight;
  bool discardNull_ = false;
  std::uint8_t eventChar_ = 0;
  TEvents events_ = TEvents::All();
  std::uint32_t writeBufSize_ = 1024;
  std::uint32_t readBufSize_ = 1024;
  TSyncMethod syncMethod_ = smSynchronize;

  win::HANDLE handle_;
  bool connected_ = false;
  std::atomic<bool> rxOverflow_ = false;  // CE_RXOVER seen, not yet taken
  bool threadCreated_ = false;
  win::HWND window_ = nullptr;

  TParity parity_;
  TFlowControl flowControl_;
  TComTimeouts timeouts_;
  TStack pending_;
  // Records of operations a failed cancel left running: the system may still
  // complete into them, so they live until the handle is closed.
  std::vector<PendingOp*> orphans_;
  std::unique_ptr<TComThread> thread_;
  // The thread running this port's handlers right now (0: none); guards
  // against a handler closing the port it is being called from.
  std::atomic<win::DWORD> handlerThread_{0};
};

/// The event thread of an open TComPort whose Events are not empty.
class TComThread : public classlib::TThread {
 public:
  /// Main thread, inside Open: sets the port's watch mask and starts waiting.
  explicit TComThread(TComPort* port);
  /// Main thread, inside Close: stops the thread and waits for its end while
  /// serving its synchronous calls, then releases the stop event.
  ~TComThread() override;
  /// Any thread: asks the loop to end; the stop event stays set.
  void SignalStop();

  /// The Win32 event bits of the TEvents mask (0x05FF for all ten).
  static win::DWORD WatchMask(TEvents events);

 protected:
  /// Event thread: the wait-and-dispatch loop.
  void Execute() override;

 private:
  void DispatchEvents();
  void RunHandlers();
  void SendEventMessages();

  TComPort* port_;
  win::DWORD eventMask_ = 0;
  win::HANDLE stopEvent_;
};

/// WM_USER + 9: the message that carries one event bit to the notification window.
constexpr win::UINT WM_COMPORT_EVENT = win::WM_USER + 9;

}  // namespace serial
