// The Modem Answer window on the headless back end and the virtual clock,
// with either a scripted modem (FakeDevice) or a simulated one on COM1. The
// simulated modem has the number "200"; a second simulated modem, "CALLER",
// dials it on a schedule.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "classlib/classlib.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/support/fake_device.h"
#include "tests/support/scripted_modem.h"

namespace answerprobe::testing_support {

inline const char* kCom1 = "\\\\.\\COM1";
inline constexpr win::DWORD kCtsDsr = win::MS_CTS_ON | win::MS_DSR_ON;
inline constexpr win::DWORD kCarrier = kCtsDsr | win::MS_RLSD_ON;

/// Runs actions at platform times on their own platform threads.
class Schedule {
 public:
  ~Schedule() { Join(); }
  void At(std::uint64_t atMs, std::function<void()> action) {
    auto* job = new Job{atMs, std::move(action)};
    threads_.push_back(win::CreateThread(nullptr, 0, &Schedule::Run, job, 0, nullptr));
  }
  void Join() {
    for (win::HANDLE t : threads_) {
      win::WaitForSingleObject(t, win::INFINITE);
      win::CloseHandle(t);
    }
    threads_.clear();
  }

 private:
  struct Job {
    std::uint64_t atMs;
    std::function<void()> action;
  };
  static win::DWORD Run(void* p) {
    std::unique_ptr<Job> job(static_cast<Job*>(p));
    const std::uint64_t now = platform::clock::NowMs();
    if (job->atMs > now) win::Sleep(static_cast<win::DWORD>(job->atMs - now));
    job->action();
    return 0;
  }
  std::vector<win::HANDLE> threads_;
};

class AnswerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    form = std::make_unique<TMain_Form>();
    classlib::Application->SetMainForm(form.get());
  }
  void TearDown() override {
    if (script) script->Stop();
    schedule.Join();
    form->Modem.ClosePort();
    if (device) device->JoinScheduled();
    form.reset();
    script.reset();
    device.reset();
    if (sim) platform::UnregisterDevice(kCom1);
    sim.reset();
    classlib::Application->Reset();
  }

  /// A scripted modem on COM1 with CTS and DSR high (or `status`); the
  /// detection is taken as done at 19200 unless `detected` is false.
  void UseScript(std::map<std::string, std::string> replies,
                 std::vector<testsupport::ScriptedModem::Event> events, win::DWORD status = kCtsDsr,
                 bool detected = true) {
    device = testsupport::FakeDevice::Register(kCom1);
    device->SetModemStatus(status);
    form->Modem.DetectedAt19200 = detected;
    if (detected) form->Modem.SetBaudRate(serial::br19200);
    script =
        std::make_unique<testsupport::ScriptedModem>(device, std::move(replies), std::move(events));
  }

  /// The simulated exchange: an answering modem of `personality` on COM1
  /// (number "200") and a modem "CALLER" (standard unless named).
  void UseSim(const std::string& personality, const std::string& caller = "standard") {
    const std::optional<sim::Personality> p = sim::FindPersonality(personality);
    ASSERT_TRUE(p.has_value()) << personality;
    sim = std::make_unique<sim::SimExchange>();
    sim->With([&p, &caller](sim::Exchange& ex) {
      ex.AddModem("COM1", *p, "200");
      ex.AddModem("CALLER", *sim::FindPersonality(caller), "100");
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return sim->MakeTransport("COM1"); });
  }
  /// CALLER dials "200" at `dialAtMs` and, when given, drops DTR (hangs up)
  /// at `hangUpAtMs`.
  void Call(std::uint64_t dialAtMs, std::optional<std::uint64_t> hangUpAtMs) {
    schedule.At(dialAtMs, [this] {
      Caller([](sim::Modem& m) {
        m.SetDtr(true);
        m.SetRts(true);
        m.FromComputer("ATDT200\r");
      });
    });
    if (hangUpAtMs) {
      schedule.At(*hangUpAtMs, [this] { Caller([](sim::Modem& m) { m.SetDtr(false); }); });
    }
  }
  template <typename F>
  void Caller(F f) {
    sim->With([&f](sim::Exchange& ex) {
      f(*ex.FindModem("CALLER"));
      return 0;
    });
  }
  /// What CALLER has received so far.
  std::string CallerOutput() {
    std::string out;
    Caller([&out](sim::Modem& m) { out = m.TakeOutput(); });
    return out;
  }

  const std::vector<std::string>& Log() const { return form->Modem.LogLines().Lines(); }
  std::vector<std::string> LastLines(std::size_t n) const {
    const auto& log = Log();
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
  }
  std::size_t CountLines(const std::string& line) const {
    return static_cast<std::size_t>(std::count(Log().begin(), Log().end(), line));
  }
  /// The log's text up to and including the version line (the copied part).
  std::string CopiedPart() const {
    std::string text;
    for (const std::string& line : Log()) {
      text += line + "\r\n";
      if (line == kAnswerTestVersion) break;
    }
    return text;
  }
  std::string Clipboard() { return backend->ClipboardText(); }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::unique_ptr<TMain_Form> form;
  std::shared_ptr<testsupport::FakeDevice> device;
  std::unique_ptr<testsupport::ScriptedModem> script;
  std::unique_ptr<sim::SimExchange> sim;
  Schedule schedule;
};

}  // namespace answerprobe::testing_support
