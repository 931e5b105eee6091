// A scriptable in-process serial device for tests.
//
// FakeDevice::Register("\\.\COM3") makes CreateFileA of that path open a
// transport that records what the port did to it (bytes written, DCBs,
// DTR/RTS, purges) and lets the test play the line: deliver bytes, change the
// modem status lines, report line errors, hold writes back, fail the device.
// The test acts from its own thread, or schedules actions at virtual times
// with At(), which runs them on a platform thread that sleeps until then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/win32.h"

namespace testsupport {

class FakeDevice {
 public:
  /// Registers a new device under `path`; the returned object unregisters it
  /// when the last reference goes (keep it alive while the port uses it).
  static std::shared_ptr<FakeDevice> Register(const std::string& path);
  /// Registers `path` as a port without a device (CreateFileA fails with 2).
  static void RegisterAbsent(const std::string& path);

  ~FakeDevice();
  FakeDevice(const FakeDevice&) = delete;
  FakeDevice& operator=(const FakeDevice&) = delete;

  // ---- What the port did ----
  bool IsOpen() const;
  int OpenCount() const;
  std::string Written() const;
  std::vector<win::DCB> Configurations() const;
  /// The last DCB, or a zero one when none was applied.
  win::DCB LastConfiguration() const;
  struct Lines {
    bool dtr, rts;
    bool operator==(const Lines&) const = default;
  };
  /// Every DTR/RTS state the port set, in order.
  std::vector<Lines> LineHistory() const;
  Lines CurrentLines() const;
  /// Flags of every transport purge (PURGE_TXCLEAR / PURGE_RXCLEAR).
  std::vector<win::DWORD> Purges() const;

  // ---- What the line does (no effect while closed) ----
  void Deliver(const std::string& bytes);
  /// Sets the modem status lines (MS_* bits); the port sees the changes.
  void SetModemStatus(win::DWORD status);
  win::DWORD ModemStatus() const;
  void ReportLineError(win::DWORD ceFlags);
  /// While held, output is not taken; releasing lets the port send it.
  void HoldWrites(bool hold);
  /// The device breaks: every later operation on it fails with `error`.
  void Fail(win::DWORD error);

  // ---- Making the port's calls fail ----
  /// Start (the open) fails with `error` (0: succeeds).
  void SetStartError(win::DWORD error);
  /// Configure (SetCommState) fails with `error` (0: succeeds).
  void SetConfigureError(win::DWORD error);

  /// Runs `action` at virtual (or real) time `atMs` of the platform clock, on
  /// a platform thread. The device joins these threads when it goes.
  void At(std::uint64_t atMs, std::function<void(FakeDevice&)> action);
  /// Waits for every scheduled action to have run.
  void JoinScheduled();

 private:
  class Transport;
  friend class Transport;
  explicit FakeDevice(std::string path) : path_(std::move(path)) {}

  /// Calls `f` with the sink while open; serialised with Stop so that no
  /// sink call outlives the device's open life.
  void WithSink(const std::function<void(platform::CommSink&)>& f);

  const std::string path_;
  mutable std::mutex mu_;  // the recorded state
  bool open_ = false;
  int openCount_ = 0;
  std::string written_;
  std::vector<win::DCB> configs_;
  std::vector<Lines> lines_;
  std::vector<win::DWORD> purges_;
  win::DWORD status_ = 0;
  bool hold_ = false;
  win::DWORD startError_ = 0;
  win::DWORD configureError_ = 0;

  std::mutex sinkMu_;  // held during every sink call and by Stop
  platform::CommSink* sink_ = nullptr;

  std::mutex threadsMu_;
  std::vector<win::HANDLE> threads_;
};

/// Main thread: processes messages and sleeps in 10 ms steps for `ms`, as the
/// programs' polling waits do, so synchronous deliveries are served.
void Pump(unsigned ms);

}  // namespace testsupport
