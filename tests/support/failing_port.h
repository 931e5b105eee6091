// A port that fails like a USB adapter pulled out or a terminal server that
// drops the connection, for tests of what the programs make of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/clock.h"
#include "platform/device.h"
#include "platform/win32.h"

namespace testsupport {

// The simulated modem's port, which the test can make fail like a USB
// adapter pulled out: every later operation on it fails with `error`.
class FailingPort : public platform::Transport {
 public:
  explicit FailingPort(std::unique_ptr<platform::Transport> inner) : inner_(std::move(inner)) {}
  win::DWORD Start(platform::CommSink* sink) override {
    sink_ = sink;
    return inner_->Start(sink);
  }
  win::DWORD Configure(const win::DCB& dcb) override { return inner_->Configure(dcb); }
  win::DWORD SetControlLines(bool dtr, bool rts) override {
    return inner_->SetControlLines(dtr, rts);
  }
  win::DWORD SetBreak(bool on) override { return inner_->SetBreak(on); }
  std::size_t Transmit(const std::uint8_t* data, std::size_t size, win::DWORD& error) override {
    const std::size_t taken = inner_->Transmit(data, size, error);
    // A terminal server that drops the connection a moment after a command
    // arrives: the write itself succeeds.
    if (!failOn.empty() &&
        std::string(reinterpret_cast<const char*>(data), size).find(failOn) != std::string::npos) {
      failOn.clear();
      failer_ = win::CreateThread(nullptr, 0, &FailSoon, this, 0, nullptr);
    }
    return taken;
  }
  ~FailingPort() override {
    if (failer_ == nullptr) return;
    win::WaitForSingleObject(failer_, win::INFINITE);
    win::CloseHandle(failer_);
  }
  win::DWORD ReadModemStatus(win::DWORD& status) override {
    return inner_->ReadModemStatus(status);
  }
  win::DWORD Purge(win::DWORD flags) override { return inner_->Purge(flags); }
  void Stop() override { inner_->Stop(); }
  void Fail(win::DWORD error) { sink_->Failed(error); }
  /// The device fails with `failError` as soon as `failOn` has been written.
  std::string failOn;
  win::DWORD failError = 0;
  std::uint64_t failedAtMs = 0;

 private:
  static win::DWORD FailSoon(void* self) {
    auto* port = static_cast<FailingPort*>(self);
    win::Sleep(5);
    port->failedAtMs = platform::clock::NowMs();
    port->Fail(port->failError);
    return 0;
  }

  std::unique_ptr<platform::Transport> inner_;
  platform::CommSink* sink_ = nullptr;
  win::HANDLE failer_ = nullptr;
};

}  // namespace testsupport
