// A device that fails in the middle of a test: the port's error is shown as
// the application's error report with its number, the log keeps what was
// written, the window stays usable, and once the device is back a new
// detection works.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/lineprobe/fixture.h"

namespace lineprobe::testing_support {
namespace {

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

class FaultTest : public LineprobeTest {
 protected:
  void AddFailingModem() {
    AddSimulatedModem("standard");
    platform::RegisterDevice(kCom1, [this] {
      auto port = std::make_unique<FailingPort>(host.MakeTransport("COM1"));
      port->failOn = failOn;
      port->failError = failError;
      current = port.get();
      return port;
    });
    registered = true;
  }
  FailingPort* current = nullptr;
  // Armed on every port opened from now on.
  std::string failOn;
  win::DWORD failError = 0;
};

TEST_F(FaultTest, DeviceFailingMidTestIsReportedAndADetectionWorksWhenItIsBack) {
  AddFailingModem();
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(LastLine(), "Modem detected at 19200");

  // Three seconds into the Saving Settings test the device goes away.
  classlib::TTimer pull;
  pull.SetInterval(3000);
  pull.OnTimer = [&](classlib::TObject*) {
    pull.SetEnabled(false);
    current->Fail(win::ERROR_GEN_FAILURE);
  };
  pull.SetEnabled(true);
  form->Menu.FindByPath("Saving Settings Test")->Click();

  ASSERT_FALSE(backend->MessageBoxes.empty());
  const std::string report = backend->MessageBoxes.back().text;
  EXPECT_EQ(report.substr(report.size() - 4), ": 31") << report;
  EXPECT_GE(Log().size(), 3u);  // what the test wrote before stays in the log
  // ... and is the report, as the test cannot copy it any more.
  EXPECT_EQ(backend->ClipboardText(), form->Modem.LogLines().Text());
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::PortFailure);
  EXPECT_EQ(form->Modem.LastOutcome().headline, report);

  // The device is back (a new open gets a new port): the window still works.
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
  EXPECT_TRUE(form->Modem.DetectedAt19200);
}

// A device lost while a wait listens for the modem's reply is the port's
// error with its number, not a modem that does not answer.
struct LostInWait {
  const char* name;
  const char* command;    // the menu command
  const char* failOn;     // the device fails once this has been written
  bool duringPowerCycle;  // armed only when the power-cycle box shows
  win::DWORD error;
  const char* notLogged;  // what a silent modem would have made of it
};

const LostInWait kLostInWait[] = {
    {"detection", "Detect/19200", "AT V1", false, 64, "Modem NOT detected at 19200, Try again"},
    {"redetection_after_power_cycle", "Saving Settings Test", "AT V1", true, 1167,
     "Could not detect modem after power cycle. Test aborted"},
};

class LostInWaitTest : public FaultTest, public ::testing::WithParamInterface<LostInWait> {};

TEST_P(LostInWaitTest, IsReportedAsThePortsErrorAtOnce) {
  const LostInWait& c = GetParam();
  AddFailingModem();
  if (c.duringPowerCycle) {
    form->Menu.FindByPath("Detect/19200")->Click();
    backend->OnMessageBox = [&](const classlib::HeadlessBackend::Shown&) {
      current->failError = c.error;
      current->failOn = c.failOn;
    };
  } else {
    failOn = c.failOn;
    failError = c.error;
  }
  form->Menu.FindByPath(c.command)->Click();
  // Well inside the reply wait's 1.5 s: nobody waits for a modem that is gone.
  ASSERT_NE(current->failedAtMs, 0u);
  EXPECT_LT(platform::clock::NowMs() - current->failedAtMs, 100u);

  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_EQ(backend->MessageBoxes.back().text, "Operation failed: " + std::to_string(c.error));
  EXPECT_EQ(std::count(Log().begin(), Log().end(), c.notLogged), 0) << c.notLogged;
  // A test's log is its report also then; a detection has none.
  EXPECT_EQ(backend->ClipboardText(), c.duringPowerCycle ? form->Modem.LogLines().Text() : "");
}

INSTANTIATE_TEST_SUITE_P(Fault, LostInWaitTest, ::testing::ValuesIn(kLostInWait),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace lineprobe::testing_support
