// The line model: rate, delay, errors against the model's own tally, bursts
// and drop-outs; and through two modems: CTS, loss without flow control,
// the carrier lost after a set time. All on injected time.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

#include "sim/line_model.h"
#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

sim::LineOptions Line(std::uint32_t rate, bool ec = true, std::uint32_t delayMs = 70) {
  sim::LineOptions o;
  o.rate = rate;
  o.errorCorrection = ec;
  o.delayMs = delayMs;
  o.seed = 5;
  return o;
}

std::string Pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 37 + i / 251) & 0xFF);
  return s;
}

// Where two byte strings first differ (-1: they are equal), so that a
// failure does not print kilobytes of binary.
long Mismatch(const std::string& got, const std::string& want) {
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i)
    if (got[i] != want[i]) return static_cast<long>(i);
  return got.size() == want.size() ? -1 : static_cast<long>(n);
}

struct Arrival {
  std::string bytes;
  std::uint64_t firstMs = 0;
  std::uint64_t lastMs = 0;
  std::uint64_t longestGapMs = 0;  // between two arrivals
};

// Sends `data` at 0 on direction 0 and runs the line in 1 ms steps until
// `untilMs`, recording what arrives and when.
Arrival RunLine(sim::LineModel& line, const std::string& data, std::uint64_t untilMs) {
  EXPECT_EQ(line.Send(0, data, 0), data.size());
  Arrival a;
  for (std::uint64_t t = 1; t <= untilMs; ++t) {
    line.Advance(t);
    std::string got = line.TakeArrived(0);
    if (got.empty()) continue;
    if (a.bytes.empty()) a.firstMs = t;
    if (!a.bytes.empty()) a.longestGapMs = std::max(a.longestGapMs, t - a.lastMs);
    a.lastMs = t;
    a.bytes += got;
  }
  return a;
}

TEST(LineModel, BytesTakeTheirTimeOnTheLine) {
  struct Case {
    const char* name;
    sim::LineOptions options;
    std::size_t bytes;
    double bytesPerSecond;  // payload
  };
  const Case cases[] = {
      {"9600 without error correction: 10 bits a byte", Line(9600, false), 2000, 960.0},
      {"9600 with error correction: 5 bytes a frame of 128", Line(9600), 2048, 1200.0 * 128 / 133},
      {"2400 with error correction", Line(2400), 512, 300.0 * 128 / 133},
      {"33600 with error correction", Line(33600), 4096, 4200.0 * 128 / 133},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::LineModel line(k.options, 0);
    EXPECT_NEAR(line.PayloadBytesPerSecond(), k.bytesPerSecond, 1e-6);
    EXPECT_EQ(line.DelayMs(), 70u);
    const std::string data = Pattern(k.bytes);
    Arrival a = RunLine(line, data, 20000);
    EXPECT_EQ(Mismatch(a.bytes, data), -1);
    const double expectMs = 70 + 1000.0 * static_cast<double>(k.bytes) / k.bytesPerSecond;
    EXPECT_NEAR(static_cast<double>(a.lastMs), expectMs, 1.0);
    // The first byte (or frame) is on the line for its own time, then the delay.
    const double firstUnit = k.options.errorCorrection ? 133 * 8.0 : 10.0;
    EXPECT_NEAR(static_cast<double>(a.firstMs), 70 + 1000.0 * firstUnit / k.options.rate, 1.0);
    EXPECT_EQ(line.Tally(0).bytesDelivered, k.bytes);
    EXPECT_EQ(line.Tally(0).bytesDamaged, 0u);
  }
}

TEST(LineModel, TheCallsDelayIsSeededWithinItsSpread) {
  sim::LineOptions o = Line(9600, true, 60);
  o.delaySpreadMs = 20;
  std::set<std::uint32_t> seen;
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    o.seed = seed;
    sim::LineModel a(o, 0);
    sim::LineModel b(o, 5000);
    EXPECT_EQ(a.DelayMs(), b.DelayMs()) << "the same seed, the same call";
    EXPECT_GE(a.DelayMs(), 60u);
    EXPECT_LE(a.DelayMs(), 80u);
    seen.insert(a.DelayMs());
  }
  EXPECT_GT(seen.size(), 5u);
}

TEST(LineModel, ErrorsMatchTheModelsTally) {
  struct Case {
    const char* name;
    bool ec;
    double ber;
  };
  const Case cases[] = {
      {"without error correction bytes arrive damaged", false, 1e-3},
      {"with error correction frames are repeated", true, 1e-4},
      {"clean", true, 0},
  };
  const std::string data = Pattern(4000);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::LineOptions o = Line(9600, k.ec);
    o.bitErrorRate = k.ber;
    sim::LineModel line(o, 0);
    Arrival a = RunLine(line, data, 30000);
    const auto& tally = line.Tally(0);
    ASSERT_EQ(a.bytes.size(), data.size());
    std::uint64_t damaged = 0;
    for (std::size_t i = 0; i < data.size(); ++i) damaged += a.bytes[i] != data[i];
    EXPECT_EQ(damaged, tally.bytesDamaged);
    // About one error in 1/ber bits, give or take: the generator is seeded.
    const double bits = k.ec ? tally.framesSent * 133 * 8.0 : data.size() * 10.0;
    EXPECT_NEAR(static_cast<double>(tally.bitErrors), bits * k.ber,
                4 * std::sqrt(bits * k.ber) + 1);
    if (k.ec) {
      EXPECT_EQ(damaged, 0u) << "error correction delivers what was sent";
      if (k.ber > 0) {
        EXPECT_GT(tally.framesRepeated, 0u);
        // Each repeat costs its frame again and the reject's round trip.
        const double cleanMs = 70 + 4000 / line.PayloadBytesPerSecond() * 1000;
        EXPECT_GT(static_cast<double>(a.lastMs), cleanMs + tally.framesRepeated * 140.0);
      }
    } else {
      EXPECT_GT(damaged, 20u);
      EXPECT_EQ(tally.framesSent, 0u);
    }
    // The same seed gives the same line.
    sim::LineModel again(o, 0);
    EXPECT_EQ(Mismatch(RunLine(again, data, 30000).bytes, a.bytes), -1);
  }
}

TEST(LineModel, ALongBurstRetrainsOrDropsTheCarrier) {
  struct Case {
    const char* name;
    std::uint32_t burstMs;
    int retrains;
    std::optional<std::uint64_t> lossMs;
    std::uint64_t minGapMs;
  };
  const Case cases[] = {
      {"a short burst: frames repeated, no retrain", 200, 0, std::nullopt, 200},
      {"a 1 s burst: a pause for it and the retrain", 1000, 2, std::nullopt, 2500},
      {"a 4 s burst: the carrier is lost 3 s into it", 4000, 0, 7000 + 4000 + 3000, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::LineOptions o = Line(9600);
    o.burstEveryMs = 7000;
    o.burstMs = k.burstMs;
    sim::LineModel line(o, 4000);  // connected at 4 s: bursts at 11 s, 18 s
    EXPECT_EQ(line.CarrierLossMs(), k.lossMs);
    if (k.lossMs) continue;
    const std::string data = Pattern(20000);
    line.Send(0, data.substr(0, 4096), 4000);
    std::string got;
    std::uint64_t last = 0;
    std::uint64_t gap = 0;
    std::size_t sent = 4096;
    for (std::uint64_t t = 4001; t <= 20000; ++t) {
      line.Advance(t);
      if (sent < data.size()) sent += line.Send(0, data.substr(sent, 512), t);
      std::string in = line.TakeArrived(0);
      if (in.empty()) continue;
      if (last != 0) gap = std::max(gap, t - last);
      last = t;
      got += in;
    }
    EXPECT_EQ(Mismatch(got, data.substr(0, got.size())), -1) << "error correction loses nothing";
    EXPECT_GT(got.size(), 12000u);
    EXPECT_EQ(line.Retrains(), k.retrains);
    EXPECT_GE(gap, k.minGapMs);
    EXPECT_LT(gap, k.minGapMs + 400);
  }
}

TEST(LineModel, PersonalitiesCombine) {
  // The lower rate, the longer delay, error correction only if both have it.
  auto a = P("line-33600").line;
  auto b = P("line-gsm+no-ec").line;
  auto c = sim::CombineLines(a, b);
  EXPECT_EQ(c.rate, 9600u);
  EXPECT_EQ(c.delayMs, 210u);
  EXPECT_FALSE(c.errorCorrection);
  EXPECT_TRUE(sim::CombineLines(P("standard").line, sim::LineOptions{}).Ideal());
  EXPECT_EQ(P("line-9600+drop-after:12.5").line.dropAfterMs, 12500u);
  EXPECT_FALSE(sim::FindPersonality("line-9600+drop-after:x"));
  EXPECT_FALSE(sim::FindPersonality("drop-after:3"));
  EXPECT_FALSE(P("no-flow-2400").factory.ctsFlow);
}

// ---------------------------------------------------------------- through modems

struct LineCall {
  Bench b;
  sim::Modem& a;
  sim::Modem& c;
  LineCall(const std::string& caller, const std::string& callee, std::uint32_t portRate)
      : a(b.Add("COM1", caller, "100")), c(b.Add("COM2", callee, "200")) {
    a.SetDteRate(portRate);
    c.SetDteRate(portRate);
    EXPECT_EQ(b.Send(c, "AT S0=1\r"), "\r\nOK\r\n");
    a.FromComputer("ATD200\r");
    for (int t = 0; t < 15000 && !a.InDataMode(); t += 10) b.Run(10);
    EXPECT_TRUE(a.InDataMode() && c.InDataMode());
    a.TakeOutput();
    c.TakeOutput();
  }
};

TEST(LineThroughModems, FlowControlHoldsTheComputerOrDataIsLost) {
  struct Case {
    const char* personality;
    bool ctsDrops;
    bool loses;
  };
  const Case cases[] = {
      {"line-2400", true, false},     // the modem's CTS holds the port
      {"no-flow-2400", false, true},  // nothing holds it: the buffer overflows
      {"line-33600", false, false},   // the line is faster than the port
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.personality);
    LineCall call(k.personality, "standard", 9600);
    const std::string data = Pattern(12000);
    std::size_t offered = 0;
    bool ctsDropped = false;
    std::string got;
    for (int t = 0; t < 60000 && got.size() + call.a.LostFromComputer() < data.size(); t += 10) {
      if (offered < data.size()) offered += call.a.FromComputer(data.substr(offered, 1000));
      if (!call.a.Lines().cts) ctsDropped = true;
      call.b.Run(10);
      got += call.c.TakeOutput();
    }
    EXPECT_EQ(offered, data.size());
    EXPECT_EQ(ctsDropped, k.ctsDrops);
    EXPECT_EQ(call.a.LostFromComputer() > 0, k.loses);
    EXPECT_EQ(got.size() + call.a.LostFromComputer(), data.size());
    if (!k.loses) {
      EXPECT_EQ(Mismatch(got, data), -1);
    }
  }
}

TEST(LineThroughModems, DataTakesTheCallsDelay) {
  struct Case {
    const char* personality;
    std::uint32_t minMs;
    std::uint32_t maxMs;
  };
  const Case cases[] = {
      {"standard", 0, 0},  // no line options: at once, as ever
      {"line-9600", 60, 80},
      {"line-gsm", 210, 330},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.personality);
    LineCall call(k.personality, "standard", 38400);
    const sim::LineModel* line = call.b.ex.Line(call.a);
    EXPECT_EQ(line != nullptr, k.maxMs > 0);
    call.a.FromComputer("x");
    std::uint64_t t = 0;
    for (; t < 1000 && call.c.TakeOutput() != "x"; ++t) call.b.Run(1);
    EXPECT_GE(t, k.minMs);
    EXPECT_LE(t, k.maxMs + 7);
    if (line != nullptr) {
      // A millisecond on the port, a frame of 1 + 5 bytes at 9600 bit/s (5 ms).
      EXPECT_NEAR(static_cast<double>(t), line->DelayMs() + 1 + 5, 1.0);
    }
  }
}

TEST(LineThroughModems, TheCarrierIsLostAfterTheSetTime) {
  LineCall call("line-9600+drop-after:5", "standard", 9600);
  std::string seen;
  std::uint64_t t = 0;
  for (; t < 10000 && seen.find("NO CARRIER") == std::string::npos; t += 10) {
    call.b.Run(10);
    seen += call.a.TakeOutput();
  }
  // Lost 5 s after CONNECT, noticed after S10.
  EXPECT_NEAR(static_cast<double>(t), 5000 + 1400, 20);
  EXPECT_EQ(Describe(call.a.Lines()), "cts dsr");
  EXPECT_EQ(call.c.TakeOutput() + call.b.Collect(call.c, 100), "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(call.b.ex.Calls().empty());
}

}  // namespace
}  // namespace simtest
