// The Modem Answer window on the headless back end and the virtual clock,
// with either a scripted modem (FakeDevice) or a simulated one on COM1. The
// simulated modem has the number "200"; a second simulated modem, "CALLER",
// dials it on a schedule.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "tests/support/program_fixture.h"

namespace answerprobe::testing_support {

using testsupport::kCarrier;
using testsupport::kCom1;
using testsupport::kCtsDsr;
using testsupport::Schedule;

class AnswerRun : public testsupport::ProgramTest<TMain_Form> {
 protected:
  /// A scripted modem on COM1 with CTS and DSR high (or `status`); the
  /// detection is taken as done at 19200 unless `detected` is false.
  void UseScript(std::map<std::string, std::string> replies,
                 std::vector<testsupport::ScriptedModem::Event> events, win::DWORD status = kCtsDsr,
                 bool detected = true) {
    UseFakeDevice();
    device->SetModemStatus(status);
    form->Modem.DetectedAt19200 = detected;
    if (detected) form->Modem.SetBaudRate(serial::br19200);
    scripted =
        std::make_unique<testsupport::ScriptedModem>(device, std::move(replies), std::move(events));
  }

  /// The simulated exchange: an answering modem of `personality` on COM1
  /// (number "200") and a modem "CALLER" (standard unless named).
  void UseSim(const std::string& personality, const std::string& caller = "standard") {
    const std::optional<sim::Personality> p = sim::FindPersonality(personality);
    ASSERT_TRUE(p.has_value()) << personality;
    WithExchange([&p, &caller](sim::Exchange& ex) {
      ex.AddModem("COM1", *p, "200");
      ex.AddModem("CALLER", *sim::FindPersonality(caller), "100");
    });
    ConnectSim(kCom1, "COM1");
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
    WithSimModem("CALLER", f);
  }
  /// What CALLER has received so far.
  std::string CallerOutput() {
    std::string out;
    Caller([&out](sim::Modem& m) { out = m.TakeOutput(); });
    return out;
  }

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
};

}  // namespace answerprobe::testing_support
