// A small harness around one exchange for the model tests: scripted steps of
// computer input and control-line changes, with the modem's output after each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/exchange.h"
#include "sim/modem.h"
#include "sim/personality.h"

namespace simtest {

inline sim::Personality P(const std::string& name) {
  auto p = sim::FindPersonality(name);
  EXPECT_TRUE(p.has_value()) << name;
  return p ? *p : sim::Personalities().front();
}

/// "cts dsr cd ri" with the low lines left out.
inline std::string Describe(const sim::LineState& l) {
  std::string s;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!s.empty()) s += ' ';
    s += name;
  };
  add(l.cts, "cts");
  add(l.dsr, "dsr");
  add(l.cd, "cd");
  add(l.ri, "ri");
  return s;
}

/// One step: computer input, or an action in angle brackets (<dtr0> <dtr1>
/// <rts0> <rts1> <cycle> <lines> <wait>); `out` is what the computer then
/// receives within 200 ms (<cycle>: 2 s; <wait>: 5 s; <lines>: the raised lines).
struct Step {
  std::string in;
  std::string out;
};

struct Bench {
  sim::Exchange ex;

  sim::Modem& Add(const std::string& name, const std::string& personality,
                  const std::string& number = "") {
    auto& m = ex.AddModem(name, P(personality), number);
    m.SetDtr(true);
    m.SetRts(true);
    return m;
  }
  void Run(std::uint64_t ms) { ex.Advance(ex.NowMs() + ms); }
  /// Runs `ms` in steps of `stepMs`, collecting what `m` delivers.
  std::string Collect(sim::Modem& m, std::uint64_t ms, std::uint64_t stepMs = 10) {
    std::string got;
    for (std::uint64_t t = 0; t < ms; t += stepMs) {
      Run(stepMs);
      got += m.TakeOutput();
    }
    return got;
  }
  std::string Send(sim::Modem& m, const std::string& bytes, std::uint64_t settleMs = 200) {
    m.FromComputer(bytes);
    return Collect(m, settleMs);
  }
  void RunScript(sim::Modem& m, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Step& s = steps[i];
      std::string got;
      if (s.in == "<dtr0>" || s.in == "<dtr1>") {
        m.SetDtr(s.in == "<dtr1>");
        got = Collect(m, 200);
      } else if (s.in == "<rts0>" || s.in == "<rts1>") {
        m.SetRts(s.in == "<rts1>");
        got = Collect(m, 200);
      } else if (s.in == "<cycle>") {
        m.PowerCycle(1000);
        got = Collect(m, 2000);
      } else if (s.in == "<wait>") {
        got = Collect(m, 5000);
      } else if (s.in == "<lines>") {
        got = Describe(m.Lines());
      } else {
        got = Send(m, s.in);
      }
      EXPECT_EQ(got, s.out) << "step " << i << " input " << testing::PrintToString(s.in);
    }
  }
};

}  // namespace simtest
