// Serial devices behind a comm HANDLE.
//
// CreateFileA("\\.\COMn") picks a transport: a device registered in this
// process under that name (tests, the in-process simulator), else what the
// port maps to (ports.h: MODEMPROBE_COMn, a saved choice, or the machine's
// own port, DefaultSerialDevice): a device path such as /dev/ttyUSB0 or
// COM7, or rfc2217://host:port. The generic
// comm object above the transport gives Win32 semantics: input queue, event
// mask and WaitCommEvent, overlapped reads and writes, purge, error flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32.h"

namespace platform {

/// What a transport reports to the comm object above it. Callable from any
/// thread; the caller must not hold a lock that a Transport method takes.
class CommSink {
 public:
  virtual ~CommSink() = default;
  /// Bytes arrived from the line.
  virtual void Received(const std::uint8_t* data, std::size_t size) = 0;
  /// The modem status lines now (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON).
  virtual void ModemStatusChanged(win::DWORD modemStatus) = 0;
  /// A line error (CE_* flags) or a break was seen on input.
  virtual void LineError(win::DWORD ceFlags) = 0;
  /// The transport can take more output (after Transmit took less than offered).
  virtual void TransmitReady() = 0;
  /// The device is gone: every later operation fails with `error`.
  virtual void Failed(win::DWORD error) = 0;
};

/// One device: a tty, a network connection, an in-process model. Methods are
/// called without the comm object's lock held, from the thread that uses the
/// handle (the main thread, or the event thread for status reads).
class Transport {
 public:
  virtual ~Transport() = default;
  /// Opens the device. Returns 0 or a Win32 error number. May call the sink
  /// (for example with the initial modem status) before it returns.
  virtual win::DWORD Start(CommSink* sink) = 0;
  /// Applies line settings (speed, framing, DTR/RTS control, flow control).
  virtual win::DWORD Configure(const win::DCB& dcb) = 0;
  /// Sets the output lines DTR and RTS as the comm object computed them.
  virtual win::DWORD SetControlLines(bool dtr, bool rts) = 0;
  /// Starts or ends a break on output.
  virtual win::DWORD SetBreak(bool on) = 0;
  /// Offers output. Returns how many bytes were taken now (the rest waits for
  /// TransmitReady), or sets `error` and returns 0.
  virtual std::size_t Transmit(const std::uint8_t* data, std::size_t size, win::DWORD& error) = 0;
  /// Current modem status lines (MS_* bits), or a Win32 error number.
  virtual win::DWORD ReadModemStatus(win::DWORD& modemStatus) = 0;
  /// Drops data the transport still holds (PURGE_TXCLEAR / PURGE_RXCLEAR).
  virtual win::DWORD Purge(win::DWORD flags) = 0;
  /// Closes the device. No sink call may happen after this returns. The
  /// transport is destroyed afterwards, also without the comm object's lock.
  virtual void Stop() = 0;
};

using TransportFactory = std::function<std::unique_ptr<Transport>()>;

/// Registers an in-process device under a device path such as "\\.\COM3";
/// it takes precedence over the environment. An empty factory removes it.
void RegisterDevice(const std::string& devicePath, TransportFactory factory);
void UnregisterDevice(const std::string& devicePath);

/// What a device path resolves to, for messages and diagnostics: the
/// registered name, the URL or the tty path.
std::string ResolveDevice(const std::string& devicePath);

/// A transport for what a port resolves to: a tty path, an rfc2217:// URL,
/// or "in-process:NAME" of a registered device; null when there is no such
/// registered device. For a port mapped to a device for a while (a probe).
std::unique_ptr<Transport> MakeTransportForDevice(const std::string& resolved);

/// Transport constructors of the built-in kinds (used by CreateFileA).
std::unique_ptr<Transport> MakeTtyTransport(const std::string& path);  // POSIX only
std::unique_ptr<Transport> MakeRfc2217Transport(const std::string& url);

/// The system's serial transport for a device path: a tty on POSIX
/// (device_tty.cpp), a COM port on Windows (device_comport_win.cpp).
std::unique_ptr<Transport> MakeSerialTransport(const std::string& path);
/// What an unmapped \\.\COMn opens: /dev/ttyS<n-1> on POSIX, the
/// system's own \\.\COMn on Windows.
std::string DefaultSerialDevice(int n);

}  // namespace platform
