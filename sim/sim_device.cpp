#include "sim/sim_device.h"

#include <algorithm>
#include <atomic>

#include "platform/clock.h"

namespace sim {

using win::DWORD;

namespace {
DWORD StatusBits(const LineState& l) {
  DWORD s = 0;
  if (l.cts) s |= win::MS_CTS_ON;
  if (l.dsr) s |= win::MS_DSR_ON;
  if (l.ri) s |= win::MS_RING_ON;
  if (l.cd) s |= win::MS_RLSD_ON;
  return s;
}
}  // namespace

/// What the driver thread shares with one open port. The driver keeps it
/// alive while it delivers, so a port may be closed and destroyed at any time.
struct SimExchange::Link {
  std::string name;
  DWORD lastStatus = 0;    // guarded by the host's mutex
  bool wantsRoom = false;  // Transmit took less than offered; likewise
  std::mutex sinkMu;       // held while the sink is called; Stop waits on it
  platform::CommSink* sink = nullptr;

  struct Delivery {
    std::string bytes;
    bool statusChanged = false;
    DWORD status = 0;
    bool transmitReady = false;
  };

  /// Under the host's mutex: what to hand to the sink now.
  Delivery CollectLocked(Exchange& ex) {
    Delivery d;
    Modem* m = ex.FindModem(name);
    if (m == nullptr) return d;
    d.bytes = m->TakeOutput();
    d.status = StatusBits(m->Lines());
    d.statusChanged = d.status != lastStatus;
    lastStatus = d.status;
    d.transmitReady = wantsRoom && m->PortRoom() > 0;
    if (d.transmitReady) wantsRoom = false;
    return d;
  }

  /// Without the host's mutex.
  void Deliver(const Delivery& d) {
    std::lock_guard<std::mutex> s(sinkMu);
    if (sink == nullptr) return;
    // Lines first: a modem raises CD before it sends "CONNECT" (and drops it
    // before "NO CARRIER"), so a program sees the carrier change before the
    // result text that came at the same instant.
    if (d.statusChanged) sink->ModemStatusChanged(d.status);
    if (!d.bytes.empty())
      sink->Received(reinterpret_cast<const std::uint8_t*>(d.bytes.data()), d.bytes.size());
    if (d.transmitReady) sink->TransmitReady();
  }
};

/// One open of one modem: the platform's Transport. Called from the port's
/// threads (owner and event thread).
class SimExchange::Port : public platform::Transport {
 public:
  Port(SimExchange& host, std::string name) : host_(host), link_(std::make_shared<Link>()) {
    link_->name = std::move(name);
  }
  // The platform destroys a transport under its own lock, after Stop: touch
  // nothing here unless Stop never ran.
  ~Port() override {
    if (started_) Stop();
  }

  DWORD Start(platform::CommSink* sink) override {
    DWORD status = 0;
    {
      std::lock_guard<std::mutex> lock(host_.mu_);
      if (host_.stopping_) return win::ERROR_NOT_READY;
      Modem* m = host_.exchange_.FindModem(link_->name);
      if (m == nullptr) return win::ERROR_FILE_NOT_FOUND;
      host_.exchange_.Advance(host_.NowLocked());
      status = StatusBits(m->Lines());
      link_->lastStatus = status;
      host_.links_.push_back(link_);
      started_ = true;
    }
    {
      std::lock_guard<std::mutex> s(link_->sinkMu);
      link_->sink = sink;
      sink->ModemStatusChanged(status);
    }
    host_.Wake();
    return 0;
  }

  DWORD Configure(const win::DCB& dcb) override {
    return WithModem([&](Modem& m) { m.SetDteRate(dcb.BaudRate); });
  }

  DWORD SetControlLines(bool dtr, bool rts) override {
    return WithModem([&](Modem& m) {
      m.SetDtr(dtr);
      m.SetRts(rts);
    });
  }

  DWORD SetBreak(bool) override { return 0; }

  std::size_t Transmit(const std::uint8_t* data, std::size_t size, DWORD& error) override {
    // In a modelled call the wire from the computer fills up: the rest
    // waits for TransmitReady.
    std::size_t taken = 0;
    error = WithModem([&](Modem& m) {
      taken = m.FromComputer(std::string_view(reinterpret_cast<const char*>(data), size));
      if (taken < size) link_->wantsRoom = true;
    });
    return error == 0 ? taken : 0;
  }

  DWORD ReadModemStatus(DWORD& modemStatus) override {
    std::lock_guard<std::mutex> lock(host_.mu_);
    Modem* m = host_.exchange_.FindModem(link_->name);
    if (m == nullptr || !started_) return win::ERROR_INVALID_HANDLE;
    if (host_.stopping_) return win::ERROR_DEVICE_NOT_CONNECTED;
    modemStatus = StatusBits(m->Lines());
    return 0;
  }

  // What the port buffers is already with the comm object above us; the
  // modem's own buffer is not the port's to clear.
  DWORD Purge(DWORD) override { return 0; }

  void Stop() override {
    {
      std::lock_guard<std::mutex> lock(host_.mu_);
      auto& links = host_.links_;
      auto it = std::find(links.begin(), links.end(), link_);
      if (it != links.end()) {
        links.erase(it);
        // Closing a serial port drops DTR and RTS, as a tty does on close.
        if (Modem* m = host_.exchange_.FindModem(link_->name)) {
          host_.exchange_.Advance(host_.NowLocked());
          m->SetDtr(false);
          m->SetRts(false);
        }
      }
      started_ = false;
    }
    {
      std::lock_guard<std::mutex> s(link_->sinkMu);
      link_->sink = nullptr;
    }
    host_.Wake();
  }

 private:
  template <typename F>
  DWORD WithModem(F&& f) {
    {
      std::lock_guard<std::mutex> lock(host_.mu_);
      Modem* m = host_.exchange_.FindModem(link_->name);
      if (m == nullptr || !started_) return win::ERROR_INVALID_HANDLE;
      if (host_.stopping_) return win::ERROR_DEVICE_NOT_CONNECTED;
      host_.exchange_.Advance(host_.NowLocked());
      f(*m);
    }
    host_.Wake();
    return 0;
  }

  SimExchange& host_;
  std::shared_ptr<Link> link_;
  std::atomic<bool> started_{false};
};

SimExchange::SimExchange() : exchange_(platform::clock::NowMs()) {
  wake_ = win::CreateEventA(nullptr, win::FALSE, win::FALSE, nullptr);
  thread_ = win::CreateThread(nullptr, 0, &SimExchange::DriverMain, this, 0, nullptr);
}

SimExchange::~SimExchange() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  Wake();
  if (thread_ != nullptr) {
    win::WaitForSingleObject(thread_, win::INFINITE);
    win::CloseHandle(thread_);
  }
  if (wake_ != nullptr) win::CloseHandle(wake_);
}

std::unique_ptr<platform::Transport> SimExchange::MakeTransport(const std::string& modemName) {
  return std::make_unique<Port>(*this, modemName);
}

std::uint64_t SimExchange::NowLocked() const {
  return std::max(exchange_.NowMs(), platform::clock::NowMs());
}

void SimExchange::Wake() {
  if (wake_ != nullptr) win::SetEvent(wake_);
}

DWORD SimExchange::DriverMain(void* self) {
  static_cast<SimExchange*>(self)->DriverLoop();
  return 0;
}

// Driver thread: advance, deliver outside the lock, sleep until the next
// deadline or a wake-up.
void SimExchange::DriverLoop() {
  for (;;) {
    std::vector<std::pair<std::shared_ptr<Link>, Link::Delivery>> deliveries;
    DWORD waitMs = win::INFINITE;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) return;
      const std::uint64_t now = NowLocked();
      exchange_.Advance(now);
      for (auto& link : links_) deliveries.emplace_back(link, link->CollectLocked(exchange_));
      // What a modem sends to a port nobody has open is lost, as on a real
      // UART; data that flow control holds stays in the modem.
      for (Modem* m : exchange_.Modems()) {
        bool open = std::any_of(links_.begin(), links_.end(), [&](const std::shared_ptr<Link>& l) {
          return l->name == m->Name();
        });
        if (!open) m->TakeOutput();
      }
      if (auto next = exchange_.NextDeadlineMs()) {
        const std::uint64_t ahead = *next > now ? *next - now : 0;
        waitMs = static_cast<DWORD>(std::min<std::uint64_t>(ahead, 3600u * 1000u));
      }
    }
    for (auto& [link, d] : deliveries) {
      if (!d.bytes.empty() || d.statusChanged || d.transmitReady) link->Deliver(d);
    }
    win::WaitForSingleObject(wake_, waitMs);
  }
}

}  // namespace sim
