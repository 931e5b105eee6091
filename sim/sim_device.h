// The simulated exchange served as serial devices of this process.
//
// How this works: a SimExchange owns one Exchange and one driver thread
// (made with win::CreateThread, so the virtual clock knows it). The thread
// advances the model to the platform clock, hands each open transport its
// modem's output and line changes, and sleeps in a platform wait until the
// model's next deadline or until a transport call wakes it. Transport calls
// (from the port's threads) feed the model under the host's mutex; the sink is
// only ever called by the driver thread (and once by Start), never with that
// mutex held, which is what keeps the platform's lock and ours from crossing.
//
//   sim::SimExchange host;
//   host.With([](sim::Exchange& ex) { ex.AddModem("COM1", *sim::FindPersonality("standard")); });
//   platform::RegisterDevice("\\\\.\\COM1", [&] { return host.MakeTransport("COM1"); });
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/win32.h"
#include "sim/exchange.h"
#include "sim/modem.h"

namespace sim {

class SimExchange {
 public:
  /// The model's time starts at the platform clock's now.
  SimExchange();
  /// Stops the driver thread; transports still open fail from then on.
  ~SimExchange();
  SimExchange(const SimExchange&) = delete;
  SimExchange& operator=(const SimExchange&) = delete;

  /// Runs `f` on the model under the host's lock, at the current time, and
  /// lets the driver deliver what it changed. Any thread.
  template <typename F>
  auto With(F&& f) {
    struct Waker {
      SimExchange* host;
      ~Waker() { host->Wake(); }
    } waker{this};
    std::lock_guard<std::mutex> lock(mu_);
    exchange_.Advance(NowLocked());
    return f(exchange_);
  }

  /// A transport for the modem named `modemName` (its Start fails with
  /// ERROR_FILE_NOT_FOUND when there is no such modem). Any thread.
  std::unique_ptr<platform::Transport> MakeTransport(const std::string& modemName);

 private:
  class Port;
  friend class Port;
  struct Link;

  std::uint64_t NowLocked() const;
  void Wake();
  static win::DWORD DriverMain(void* self);
  void DriverLoop();

  std::mutex mu_;
  Exchange exchange_;
  std::vector<std::shared_ptr<Link>> links_;  // ports started and not yet stopped
  bool stopping_ = false;
  win::HANDLE wake_ = nullptr;
  win::HANDLE thread_ = nullptr;
};

}  // namespace sim
