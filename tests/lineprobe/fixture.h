// The Modem Tester window on the headless back end, the virtual clock and a
// simulated modem on COM1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"

namespace lineprobe::testing_support {

inline const char* kCom1 = "\\\\.\\COM1";

class LineprobeTest : public ::testing::Test {
 protected:
  LineprobeTest() = default;
  /// A window on the real clock, for devices that keep real time (ttys,
  /// network peers).
  struct RealClock {};
  explicit LineprobeTest(RealClock) : clock(nullptr) {}

  /// Puts a modem of `personality` on COM1 ("standard", "no-store", ...).
  void AddModem(const std::string& personality) {
    AddSimulatedModem(personality);
    platform::RegisterDevice(kCom1, [this] { return host.MakeTransport("COM1"); });
    registered = true;
  }
  /// The modem alone, for a test that puts its own device in front of it.
  void AddSimulatedModem(const std::string& personality) {
    const std::optional<sim::Personality> p = sim::FindPersonality(personality);
    ASSERT_TRUE(p.has_value()) << personality;
    host.With([&p](sim::Exchange& ex) {
      ex.AddModem("COM1", *p);
      return 0;
    });
  }
  /// Runs `f` on the COM1 modem of the simulation.
  template <typename F>
  void WithModem(F f) {
    host.With([&f](sim::Exchange& ex) {
      f(*ex.FindModem("COM1"));
      return 0;
    });
  }

  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    form = std::make_unique<TMain_Form>();
    classlib::Application->SetMainForm(form.get());
    gate.session = &form->Modem;
    form->Modem.AddObserver(&gate);
  }
  void TearDown() override {
    form->Modem.RemoveObserver(&gate);
    form->Modem.ClosePort();
    form.reset();
    if (registered) platform::UnregisterDevice(kCom1);
    classlib::Application->Reset();
  }

  /// Whether line changes were reported as the last log line was added:
  /// where a test stopped, the reports were on or not.
  struct GateAtLastLine : modem::SessionObserver {
    void LogLineAdded(const std::string&) override { open = session->LineReportsActive(); }
    const modem::Session* session = nullptr;
    bool open = false;
  } gate;
  bool ReportsOnAtLastLine() const { return gate.open; }

  const std::vector<std::string>& Log() const { return form->Modem.LogLines().Lines(); }
  std::string LastLine() const { return Log().empty() ? std::string("(empty log)") : Log().back(); }

  // Before `host`: the simulation takes its start time from the clock.
  std::unique_ptr<platform::clock::VirtualTimeScope> clock =
      std::make_unique<platform::clock::VirtualTimeScope>(0);
  sim::SimExchange host;
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::unique_ptr<TMain_Form> form;
  bool registered = false;
};

}  // namespace lineprobe::testing_support
