#include "tests/support/fake_device.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "classlib/classlib.h"
#include "platform/clock.h"

namespace testsupport {

using namespace win;

/// The transport the comm object owns; it only forwards to its device. The
/// platform makes one per CreateFileA (also for an open it then refuses), so
/// only a started transport counts.
class FakeDevice::Transport : public platform::Transport {
 public:
  explicit Transport(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}

  DWORD Start(platform::CommSink* sink) override {
    DWORD status = 0;
    {
      std::lock_guard<std::mutex> g(device_->mu_);
      if (device_->startError_ != 0) return device_->startError_;
      if (device_->open_) return ERROR_ACCESS_DENIED;
      device_->open_ = true;
      ++device_->openCount_;
      status = device_->status_;
    }
    {
      std::lock_guard<std::mutex> g(device_->sinkMu_);
      device_->sink_ = sink;
    }
    started_ = true;
    sink->ModemStatusChanged(status);
    return 0;
  }

  DWORD Configure(const DCB& dcb) override {
    std::lock_guard<std::mutex> g(device_->mu_);
    if (device_->configureError_ != 0) return device_->configureError_;
    device_->configs_.push_back(dcb);
    return 0;
  }

  DWORD SetControlLines(bool dtr, bool rts) override {
    std::lock_guard<std::mutex> g(device_->mu_);
    device_->lines_.push_back({dtr, rts});
    return 0;
  }

  DWORD SetBreak(bool) override { return 0; }

  std::size_t Transmit(const std::uint8_t* data, std::size_t size, DWORD& error) override {
    std::lock_guard<std::mutex> g(device_->mu_);
    error = 0;
    if (device_->hold_) return 0;
    device_->written_.append(reinterpret_cast<const char*>(data), size);
    return size;
  }

  DWORD ReadModemStatus(DWORD& modemStatus) override {
    std::lock_guard<std::mutex> g(device_->mu_);
    modemStatus = device_->status_;
    return 0;
  }

  DWORD Purge(DWORD flags) override {
    std::lock_guard<std::mutex> g(device_->mu_);
    device_->purges_.push_back(flags);
    return 0;
  }

  void Stop() override {
    if (!started_) return;
    started_ = false;
    {
      std::lock_guard<std::mutex> g(device_->sinkMu_);
      device_->sink_ = nullptr;
    }
    std::lock_guard<std::mutex> g(device_->mu_);
    device_->open_ = false;
  }

 private:
  std::shared_ptr<FakeDevice> device_;
  bool started_ = false;
};

namespace {
// Which device each path is registered to now, so that a device that was
// replaced does not unregister its successor when it goes.
std::mutex g_registeredMu;
std::map<std::string, const FakeDevice*>& Registered() {
  static auto* registered = new std::map<std::string, const FakeDevice*>();
  return *registered;
}
}  // namespace

std::shared_ptr<FakeDevice> FakeDevice::Register(const std::string& path) {
  std::shared_ptr<FakeDevice> device(new FakeDevice(path));
  {
    std::lock_guard<std::mutex> g(g_registeredMu);
    Registered()[path] = device.get();
  }
  // The registry holds the device weakly so that dropping the test's
  // reference unregisters it.
  std::weak_ptr<FakeDevice> weak = device;
  platform::RegisterDevice(path, [weak]() -> std::unique_ptr<platform::Transport> {
    std::shared_ptr<FakeDevice> d = weak.lock();
    if (!d) return nullptr;
    return std::make_unique<Transport>(std::move(d));
  });
  return device;
}

void FakeDevice::RegisterAbsent(const std::string& path) {
  {
    std::lock_guard<std::mutex> g(g_registeredMu);
    Registered().erase(path);
  }
  platform::RegisterDevice(path, [] { return std::unique_ptr<platform::Transport>(); });
}

FakeDevice::~FakeDevice() {
  JoinScheduled();
  std::lock_guard<std::mutex> g(g_registeredMu);
  auto it = Registered().find(path_);
  if (it != Registered().end() && it->second == this) {
    Registered().erase(it);
    platform::UnregisterDevice(path_);
  }
}

bool FakeDevice::IsOpen() const {
  std::lock_guard<std::mutex> g(mu_);
  return open_;
}
int FakeDevice::OpenCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return openCount_;
}
std::string FakeDevice::Written() const {
  std::lock_guard<std::mutex> g(mu_);
  return written_;
}
std::vector<DCB> FakeDevice::Configurations() const {
  std::lock_guard<std::mutex> g(mu_);
  return configs_;
}
DCB FakeDevice::LastConfiguration() const {
  std::lock_guard<std::mutex> g(mu_);
  return configs_.empty() ? DCB{} : configs_.back();
}
std::vector<FakeDevice::Lines> FakeDevice::LineHistory() const {
  std::lock_guard<std::mutex> g(mu_);
  return lines_;
}
FakeDevice::Lines FakeDevice::CurrentLines() const {
  std::lock_guard<std::mutex> g(mu_);
  return lines_.empty() ? Lines{false, false} : lines_.back();
}
std::vector<DWORD> FakeDevice::Purges() const {
  std::lock_guard<std::mutex> g(mu_);
  return purges_;
}
DWORD FakeDevice::ModemStatus() const {
  std::lock_guard<std::mutex> g(mu_);
  return status_;
}

void FakeDevice::WithSink(const std::function<void(platform::CommSink&)>& f) {
  std::lock_guard<std::mutex> g(sinkMu_);
  if (sink_ != nullptr) f(*sink_);
}

void FakeDevice::Deliver(const std::string& bytes) {
  WithSink([&](platform::CommSink& sink) {
    sink.Received(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  });
}

void FakeDevice::SetModemStatus(DWORD status) {
  {
    std::lock_guard<std::mutex> g(mu_);
    status_ = status;
  }
  WithSink([&](platform::CommSink& sink) { sink.ModemStatusChanged(status); });
}

void FakeDevice::ReportLineError(DWORD ceFlags) {
  WithSink([&](platform::CommSink& sink) { sink.LineError(ceFlags); });
}

void FakeDevice::HoldWrites(bool hold) {
  {
    std::lock_guard<std::mutex> g(mu_);
    hold_ = hold;
  }
  if (!hold) WithSink([](platform::CommSink& sink) { sink.TransmitReady(); });
}

void FakeDevice::Fail(DWORD error) {
  WithSink([&](platform::CommSink& sink) { sink.Failed(error); });
}

void FakeDevice::SetStartError(DWORD error) {
  std::lock_guard<std::mutex> g(mu_);
  startError_ = error;
}

void FakeDevice::SetConfigureError(DWORD error) {
  std::lock_guard<std::mutex> g(mu_);
  configureError_ = error;
}

namespace {
struct Scheduled {
  std::uint64_t atMs;
  std::function<void(FakeDevice&)> action;
  FakeDevice* device;  // outlives the thread: its destructor joins it
};

DWORD RunScheduled(void* parameter) {
  std::unique_ptr<Scheduled> s(static_cast<Scheduled*>(parameter));
  const std::uint64_t now = platform::clock::NowMs();
  if (s->atMs > now) Sleep(static_cast<DWORD>(s->atMs - now));
  s->action(*s->device);
  return 0;
}
}  // namespace

void FakeDevice::At(std::uint64_t atMs, std::function<void(FakeDevice&)> action) {
  auto* s = new Scheduled{atMs, std::move(action), this};
  HANDLE thread = CreateThread(nullptr, 0, &RunScheduled, s, 0, nullptr);
  if (thread == nullptr) {
    // A dropped action would show up as a silent modem far from its cause.
    std::fprintf(stderr, "FakeDevice::At: no thread for the action at %llu ms (error %lu)\n",
                 static_cast<unsigned long long>(atMs), static_cast<unsigned long>(GetLastError()));
    std::abort();
  }
  std::lock_guard<std::mutex> g(threadsMu_);
  threads_.push_back(thread);
}

void FakeDevice::JoinScheduled() {
  std::vector<HANDLE> threads;
  {
    std::lock_guard<std::mutex> g(threadsMu_);
    threads.swap(threads_);
  }
  for (HANDLE t : threads) {
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
  }
}

void Pump(unsigned ms) {
  const std::uint64_t end = platform::clock::NowMs() + ms;
  do {
    classlib::Application->ProcessMessages();
    Sleep(10);
    classlib::Application->ProcessMessages();
  } while (platform::clock::NowMs() < end);
}

}  // namespace testsupport
