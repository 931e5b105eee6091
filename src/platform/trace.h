// Port traces for support work.
//
// With MODEMPROBE_TRACE=FILE in the environment, every comm handle writes to
// FILE, one line per event, what passed on its port:
//
//   # lineprobe pid 4711, trace started 2024-05-01 10:12:00; times in seconds since then
//   0.000 COM1 open rfc2217://127.0.0.1:40001
//   0.002 COM1 set DTR on, RTS on
//   0.003 COM1 seen CTS on, DSR on, CD off, RI off
//   0.120 COM1 > 41 54 0D  |AT.|
//   0.180 COM1 < 0D 0A 4F 4B 0D 0A  |..OK..|
//
// ">" is output taken by the device, "<" input from the line, at most 16
// bytes to a line. "set" is a DTR/RTS change made by the program, "seen" a
// change of the modem's status lines. The file is opened for appending, so
// several programs and runs can share one; it stops growing at a size limit,
// which counts what earlier runs left in it. Only a regular file of this
// user is taken (a symbolic link is not followed), and it is made private
// (0600). Time stamps come from the platform clock (virtual under tests).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/secret_mask.h"
#include "platform/win32.h"

namespace platform {

class TraceFile;

/// The trace of one open port. Callable from any thread, but never with the
/// platform lock held (time stamps read the clock, which takes it). Every
/// call writes its line(s) at once, so lines of threads never interleave.
class PortTrace {
 public:
  /// The trace of port `port` (for example "COM1") about to be opened on
  /// `device`, or null when MODEMPROBE_TRACE is unset or its file cannot be
  /// opened, is refused or is full (said once on standard error).
  static std::unique_ptr<PortTrace> Start(const std::string& port, const std::string& device);

  PortTrace(std::shared_ptr<TraceFile> file, std::string port);
  ~PortTrace();
  PortTrace(const PortTrace&) = delete;
  PortTrace& operator=(const PortTrace&) = delete;

  void OpenFailed(win::DWORD error);
  void Closed();
  void Failed(win::DWORD error);
  /// Bytes the device took for output.
  void Wrote(const std::uint8_t* data, std::size_t size);
  /// Bytes that arrived from the line.
  void Received(const std::uint8_t* data, std::size_t size);
  /// The output lines as set; written only when they change.
  void OutputLines(bool dtr, bool rts);
  /// The modem status lines (MS_* bits); written only when they change.
  void ModemStatus(win::DWORD status);
  void Break(bool on);
  void LineError(win::DWORD ceFlags);

 private:
  void Bytes(char direction, const std::uint8_t* data, std::size_t size);
  void Event(const std::string& text);

  std::shared_ptr<TraceFile> file_;
  std::string port_;
  std::mutex lock_;
  int lastLines_ = -1;    // DTR bit 0, RTS bit 1; -1 before the first
  long lastStatus_ = -1;  // MS_* bits; -1 before the first
  SecretMask secrets_;    // over the bytes written, which may come in pieces
};

/// The size at which a trace file stops growing (64 MiB by default),
/// counting what it held when opened. Applies to files opened afterwards.
void SetTraceSizeLimit(std::size_t bytes);

}  // namespace platform
