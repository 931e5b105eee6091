// Drives the modem model with arbitrary input: command bytes, control-line
// changes, power switching and time steps, on an exchange with a second modem
// and the answering service, and checks that nothing crashes, every timer is
// served, and buffers and calls stay bounded.
//
// Input: byte 0 picks the first modem's personality. Then bytes below 0xF0
// (and 0xFB..0xFF) are typed into the selected modem; 0xF0..0xFA are
// operations taking the next byte as their argument (see Step), so that plain
// AT text is a valid input and the dictionary's words work as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/exchange.h"
#include "sim/modem.h"
#include "sim/personality.h"

namespace {

constexpr const char* kSecondNumber = "555-0199";

void Check(bool ok) {
  if (!ok) std::abort();
}

struct World {
  sim::Exchange ex{1000};
  sim::Modem* modems[2] = {nullptr, nullptr};
  sim::Modem* selected = nullptr;

  explicit World(std::uint8_t pick) {
    const auto& all = sim::Personalities();
    ex.AddService(sim::Exchange::kDefaultServiceNumber);
    modems[0] = &ex.AddModem("COM1", all[pick % all.size()], "555-0101");
    modems[1] = &ex.AddModem("COM2", *sim::FindPersonality("standard"), kSecondNumber);
    for (sim::Modem* m : modems) {
      m->SetDtr(true);
      m->SetRts(true);
    }
    selected = modems[0];
  }

  // Moves time on and checks that every due timer was served.
  void Advance(std::uint64_t ms) {
    ex.Advance(ex.NowMs() + ms);
    const auto next = ex.NextDeadlineMs();
    Check(!next || *next > ex.NowMs());
    Check(ex.Calls().size() <= 2);  // three parties: at most two calls
    for (sim::Modem* m : modems) {
      const sim::LineState l = m->Lines();
      if (!m->Powered()) Check(l == sim::LineState{});
      if (m->Powered()) Check(l.cts);
    }
  }

  // What a port driver does between steps: take what the computer may read.
  void Drain(std::size_t max) {
    for (sim::Modem* m : modems) {
      const std::string got = m->TakeOutput(max == 0 ? sim::Modem::kMaxOutput : max);
      Check(got.size() <= sim::Modem::kMaxOutput);
      if (m->OutputHeld()) Check(got.empty());
    }
  }

  void Step(std::uint8_t op, std::uint8_t arg) {
    sim::Modem& m = *modems[arg >> 7];
    switch (op) {
      case 0xF0:
        Advance(std::uint64_t{arg} * 10);
        break;
      case 0xF1:
        Advance(std::uint64_t{arg} * 1000);
        break;
      case 0xF2:
        m.SetDtr(arg & 1);
        break;
      case 0xF3:
        m.SetRts(arg & 1);
        break;
      case 0xF4:
        switch (arg & 3) {
          case 0:
            m.PowerOff();
            break;
          case 1:
            m.PowerOn();
            break;
          default:
            m.PowerCycle((arg & 0x7C) * 50u);
            break;
        }
        break;
      case 0xF5:
        Drain(arg);
        break;
      case 0xF6:
        selected = modems[arg & 1];
        break;
      case 0xF7: {
        static constexpr std::uint32_t kRates[] = {300,   1200,  2400,  4800,   9600,
                                                   19200, 38400, 57600, 115200, 0};
        m.SetDteRate(kRates[arg % (sizeof kRates / sizeof kRates[0])]);
        break;
      }
      case 0xF8:
        m.PurgeOutput();
        break;
      case 0xF9:
        m.SetLineConnected(arg & 1);
        break;
      default:  // 0xFA: a literal byte, so that 0xF0..0xFA can be typed too
        selected->FromComputer(std::string(1, static_cast<char>(arg)));
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  World w(data[0]);
  std::string typed;
  auto flush = [&] {
    if (typed.empty()) return;
    w.selected->FromComputer(typed);
    typed.clear();
    w.Advance(1);
  };
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0xF0 || b > 0xFA) {
      typed += static_cast<char>(b);
      continue;
    }
    flush();
    if (i + 1 >= size) break;
    w.Step(b, data[++i]);
    w.Drain(0);
  }
  flush();
  // Let every ring and timer run out: ten minutes, reading all the while.
  for (int i = 0; i < 60; ++i) {
    w.Advance(10000);
    w.Drain(0);
  }
  return 0;
}
