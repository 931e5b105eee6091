// The Modem Tester window on the headless back end, the virtual clock and a
// simulated modem on COM1.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lineprobe/lineprobe_main.h"
#include "tests/support/program_fixture.h"

namespace lineprobe::testing_support {

using testsupport::kCom1;

class LineprobeTest : public testsupport::ProgramTest<TMain_Form> {
 protected:
  LineprobeTest() = default;
  explicit LineprobeTest(RealClock) : ProgramTest(RealClock{}) {}

  /// Puts a modem of `personality` on COM1 ("standard", "no-store", ...).
  void AddModem(const std::string& personality) {
    AddSimulatedModem(personality);
    ConnectSim(kCom1, "COM1");
  }
  /// The modem alone, for a test that puts its own device in front of it.
  void AddSimulatedModem(const std::string& personality) {
    const std::optional<sim::Personality> p = sim::FindPersonality(personality);
    ASSERT_TRUE(p.has_value()) << personality;
    WithExchange([&p](sim::Exchange& ex) { ex.AddModem("COM1", *p); });
  }
  /// Runs `f` on the COM1 modem of the simulation.
  template <typename F>
  void WithModem(F f) {
    WithSimModem("COM1", f);
  }

  void SetUp() override {
    ProgramTest::SetUp();
    gate.session = &form->Modem;
    form->Modem.AddObserver(&gate);
  }
  void TearDown() override {
    form->Modem.RemoveObserver(&gate);
    // A test that registers COM1 itself says so.
    if (registered) UnregisterAtTearDown(kCom1);
    ProgramTest::TearDown();
  }

  /// Whether line changes were reported as the last log line was added:
  /// where a test stopped, the reports were on or not.
  struct GateAtLastLine : modem::SessionObserver {
    void LogLineAdded(const std::string&) override { open = session->LineReportsActive(); }
    const modem::Session* session = nullptr;
    bool open = false;
  } gate;
  bool ReportsOnAtLastLine() const { return gate.open; }

  std::string LastLine() const { return Log().empty() ? std::string("(empty log)") : Log().back(); }

  /// The exchange, made with the fixture (its start time from the clock).
  sim::SimExchange& host = Sim();
  bool registered = false;
};

}  // namespace lineprobe::testing_support
