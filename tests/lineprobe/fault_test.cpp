// A device that fails in the middle of a test: the port's error is shown as
// the application's error report with its number, the log keeps what was
// written, the window stays usable, and once the device is back a new
// detection works.
#include <gtest/gtest.h>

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
    return inner_->Transmit(data, size, error);
  }
  win::DWORD ReadModemStatus(win::DWORD& status) override {
    return inner_->ReadModemStatus(status);
  }
  win::DWORD Purge(win::DWORD flags) override { return inner_->Purge(flags); }
  void Stop() override { inner_->Stop(); }
  void Fail(win::DWORD error) { sink_->Failed(error); }

 private:
  std::unique_ptr<platform::Transport> inner_;
  platform::CommSink* sink_ = nullptr;
};

class FaultTest : public LineprobeTest {
 protected:
  void AddFailingModem() {
    AddSimulatedModem("standard");
    platform::RegisterDevice(kCom1, [this] {
      auto port = std::make_unique<FailingPort>(host.MakeTransport("COM1"));
      current = port.get();
      return port;
    });
    registered = true;
  }
  FailingPort* current = nullptr;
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
  EXPECT_TRUE(backend->ClipboardText().empty());

  // The device is back (a new open gets a new port): the window still works.
  form->Menu.FindByPath("Detect/19200")->Click();
  EXPECT_EQ(LastLine(), "Modem detected at 19200");
  EXPECT_TRUE(form->DetectedAt19200);
}

}  // namespace
}  // namespace lineprobe::testing_support
