// Calls through the exchange, on injected time.
#include <gtest/gtest.h>

#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kNoCarrier = "\r\nNO CARRIER\r\n";

// Two modems: COM1 calls, COM2 answers at 200.
struct TwoModems : testing::Test {
  // Must stay the first member, because the initialisers of `a` and `c` add their modems to it.
  Bench b;
  sim::Modem& a = b.Add("COM1", "standard", "100");
  sim::Modem& c = b.Add("COM2", "standard", "200");

  // Runs until `m` has delivered `text` (or `limitMs` passed); returns the
  // time taken, or limitMs + 1.
  std::uint64_t WaitFor(sim::Modem& m, const std::string& text, std::uint64_t limitMs,
                        std::string* seen = nullptr) {
    // Output is gathered over all steps, so a text split between two of them is still found. It is
    // also taken from the modem: whatever came with the text is gone for later reads unless the
    // caller passes `seen`.
    std::string got;
    // Output is checked before time moves, so text already waiting gives 0, and each result is a
    // multiple of 10.
    for (std::uint64_t t = 0; t <= limitMs; t += 10) {
      got += m.TakeOutput();
      if (got.find(text) != std::string::npos) {
        if (seen) *seen = got;
        return t;
      }
      b.Run(10);
    }
    if (seen) *seen = got;
    return limitMs + 1;
  }

  // Leaves both modems in data mode with their CONNECT messages read. The hyphen and space in the
  // number also show that punctuation is ignored in dialling. A failed ASSERT here leaves only
  // this helper, not the test that called it.
  void Connect() {
    ASSERT_EQ(b.Send(c, "AT S0=1\r"), kOk);
    a.FromComputer("ATDT 2-00\r\n");
    ASSERT_LE(WaitFor(a, "CONNECT 9600\r\n", 15000), 15000u);
    ASSERT_LE(WaitFor(c, "CONNECT 9600\r\n", 1000), 1000u);
  }
};

TEST_F(TwoModems, RingCadenceAndAutoAnswer) {
  ASSERT_EQ(b.Send(c, "AT S0=2\r"), kOk);
  a.FromComputer("ATDT200\r\n");
  // Record when RING arrives and when RI is high, in 100 ms steps.
  std::vector<std::uint64_t> rings;
  std::uint64_t riHighMs = 0;
  std::string callee;
  std::uint64_t connectAt = 0;
  // Ends at the callee's CONNECT; the 30 s limit only stops a call that never gets through.
  for (std::uint64_t t = 0; t < 30000 && connectAt == 0; t += 100) {
    b.Run(100);
    std::string got = c.TakeOutput();
    if (got.find("RING") != std::string::npos) rings.push_back(t);
    // Each step with RI high counts for its full 100 ms, so two rings of two seconds add up to
    // 4000.
    if (c.Lines().ri) riHighMs += 100;
    callee += got;
    if (callee.find("CONNECT") != std::string::npos) connectAt = t;
  }
  ASSERT_EQ(rings.size(), 2u) << callee;
  EXPECT_EQ(rings[1] - rings[0], 6000u);
  EXPECT_EQ(riHighMs, 4000u) << "RI is high for two seconds of each ring";
  EXPECT_EQ(callee, "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 9600\r\n");
  // Answered when the second ring ended, then a 3 s handshake.
  EXPECT_EQ(connectAt - rings[1], 5000u);
  EXPECT_EQ(Describe(c.Lines()), "cts dsr cd");
  // The caller's CONNECT may already be waiting or still be on its way, so both are joined before
  // comparing.
  EXPECT_EQ(a.TakeOutput() + b.Collect(a, 100), "\r\nCONNECT 9600\r\n");
  EXPECT_EQ(Describe(a.Lines()), "cts dsr cd");
}

TEST_F(TwoModems, DataFlowsBothWays) {
  Connect();
  a.FromComputer("hello");
  c.FromComputer("there");
  b.Run(10);
  EXPECT_EQ(c.TakeOutput(), "hello");
  EXPECT_EQ(a.TakeOutput(), "there");
}

TEST_F(TwoModems, EscapeNeedsGuardTimesAndKeepsTheCall) {
  Connect();
  // S12 counts fiftieths of a second, so 50 is a guard time of 1000 ms; 1500 ms of silence is
  // enough ahead of the escape.
  b.Run(1500);
  a.FromComputer("+++");
  b.Run(500);
  // This comes 500 ms after the escape, only half the guard time that must follow it.
  a.FromComputer("x");  // breaks the guard after the escape
  EXPECT_EQ(b.Collect(a, 2000), "");
  EXPECT_TRUE(a.InDataMode());
  EXPECT_EQ(c.TakeOutput(), "+++x") << "escape characters are data until the guard passes";

  a.FromComputer("y+++");  // data right before: no guard ahead of it
  EXPECT_EQ(b.Collect(a, 2000), "");
  EXPECT_TRUE(a.InDataMode());

  b.Run(1000);
  a.FromComputer("+++");
  EXPECT_EQ(WaitFor(a, kOk, 2000), 1000u) << "OK one guard time (S12=50) after the escape";
  EXPECT_FALSE(a.InDataMode());
  EXPECT_TRUE(a.Carrier());
  // An answer to AT shows that the modem takes commands while the call stays up; ATO then returns
  // to the same call.
  EXPECT_EQ(b.Send(a, "AT\r\n"), kOk);
  EXPECT_EQ(b.Send(a, "ATO\r\n"), "\r\nCONNECT 9600\r\n");
  a.FromComputer("back");
  b.Run(10);
  // Searched for rather than compared, because the callee has not read the earlier "y+++" and
  // "+++", which were delivered as data too.
  EXPECT_NE(c.TakeOutput().find("back"), std::string::npos);
}

TEST_F(TwoModems, HangUpGivesTheFarEndNoCarrier) {
  Connect();
  b.Run(1500);
  a.FromComputer("+++");
  ASSERT_LE(WaitFor(a, kOk, 2000), 2000u);
  EXPECT_EQ(b.Send(a, "AT H0\r\n"), kOk);
  EXPECT_EQ(Describe(a.Lines()), "cts dsr");
  // ATH0 ran 20 ms into the 200 ms that Send waited; S10 = 1.4 s after it.
  EXPECT_EQ(WaitFor(c, kNoCarrier, 3000), 20u + 1400u - 200u);
  EXPECT_EQ(Describe(c.Lines()), "cts dsr");
  // The exchange forgets the call once it is over, so its number is free again.
  EXPECT_TRUE(b.ex.Calls().empty());
}

// With &D0 the modem ignores the drop, with &D1 it goes to command mode and keeps the call, and
// with &D2 it hangs up.
TEST_F(TwoModems, DtrDropFollowsAmpD) {
  struct Case {
    const char* command;
    bool stillConnected;
    bool dataMode;
    std::string result;
  };
  const Case cases[] = {
      {"AT &D0\r", true, true, ""},
      {"AT &D1\r", true, false, kOk},
      {"AT &D2\r", false, false, kNoCarrier},
  };
  for (const auto& k : cases) {
    // Each case needs a fresh pair, since the last one ends the call; the fixture's own modems
    // stay idle here.
    Bench bench;
    auto& x = bench.Add("COM1", "standard", "100");
    auto& y = bench.Add("COM2", "standard", "200");
    ASSERT_EQ(bench.Send(x, k.command), kOk);
    ASSERT_EQ(bench.Send(y, "AT S0=1\r"), kOk);
    x.FromComputer("ATD200\r");
    // Also takes CONNECT away, so the later check sees only what the DTR drop caused.
    bench.Collect(x, 10000);
    ASSERT_TRUE(x.InDataMode()) << k.command;
    x.SetDtr(false);
    EXPECT_EQ(bench.Collect(x, 200), k.result) << k.command;
    EXPECT_EQ(x.Carrier(), k.stillConnected) << k.command;
    EXPECT_EQ(x.InDataMode(), k.dataMode) << k.command;
  }
}

TEST_F(TwoModems, BusyNoAnswerAndUnknownNumbers) {
  // The call between COM1 and COM2 stays up for the whole test, which is what makes 200 busy.
  Connect();
  auto& d = b.Add("COM3", "standard", "300");
  std::string seen;
  d.FromComputer("ATDT200\r\n");
  EXPECT_LE(WaitFor(d, "\r\nBUSY\r\n", 6000, &seen), 6000u) << seen;

  // S7 is how many seconds the caller waits for an answer. It stays at 15 for the later call to
  // 999.
  ASSERT_EQ(b.Send(d, "AT S7=15\r"), kOk);
  auto& e = b.Add("COM4", "standard", "400");  // S0=0: never answers
  d.FromComputer("ATDT400\r\n");
  std::uint64_t t = WaitFor(d, "\r\nNO ANSWER\r\n", 30000, &seen);
  EXPECT_GE(t, 15000u) << seen;
  EXPECT_LE(t, 17000u) << seen;
  // Rings come six seconds apart, so only three fit before the caller gives up.
  EXPECT_EQ(e.TakeOutput(), "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n");
  b.Run(10000);
  EXPECT_EQ(e.TakeOutput(), "") << "ringing stops when the caller gives up";

  d.FromComputer("ATDT999\r\n");
  t = WaitFor(d, kNoCarrier, 30000, &seen);
  EXPECT_GE(t, 15000u) << seen;

  // Unplugs the telephone line, so the modem finds no dial tone and never gets as far as the busy
  // number.
  d.SetLineConnected(false);
  d.FromComputer("ATDT200\r\n");
  EXPECT_LE(WaitFor(d, "\r\nNO DIALTONE\r\n", 3000, &seen), 3000u) << seen;
}

TEST_F(TwoModems, AnswerByHandAndAbortByKey) {
  c.FromComputer("ATA\r");
  std::string seen;
  // S7 is 50 by default, so waiting for a carrier that never comes takes at least 50000 ms.
  EXPECT_GE(WaitFor(c, kNoCarrier, 60000, &seen), 50000u) << "no caller: S7 runs out";

  a.FromComputer("ATDT200\r\n");
  ASSERT_LE(WaitFor(c, "\r\nRING\r\n", 5000), 5000u);
  // S0 is 0 on this modem, so only ATA picks up the ringing call.
  c.FromComputer("ATA\r");
  ASSERT_LE(WaitFor(c, "CONNECT", 5000), 5000u);
  ASSERT_LE(WaitFor(a, "CONNECT", 1000), 1000u);

  // A key while the call is being set up ends it.
  b.Run(1500);
  c.FromComputer("+++");
  ASSERT_LE(WaitFor(c, kOk, 2000), 2000u);
  ASSERT_EQ(b.Send(c, "ATH\r"), kOk);
  ASSERT_LE(WaitFor(a, kNoCarrier, 3000), 3000u);
  a.FromComputer("ATDT200\r\n");
  // After three seconds the call is placed but not answered, so the next character counts as an
  // abort and not as data.
  b.Run(3000);
  a.FromComputer("x");
  EXPECT_EQ(b.Collect(a, 100), kNoCarrier);
  EXPECT_TRUE(b.ex.Calls().empty());
}

TEST(AnsweringService, GreetsAfterConnectAndHangsUpWithTheCaller) {
  Bench b;
  auto& svc = b.ex.AddService(sim::Exchange::kDefaultServiceNumber);
  auto& a = b.Add("COM1", "standard");
  a.FromComputer("ATDT 15555550100\r\n");
  std::string got;
  std::uint64_t connectAt = 0, welcomeAt = 0;
  for (std::uint64_t t = 0; t < 20000 && welcomeAt == 0; t += 10) {
    b.Run(10);
    got += a.TakeOutput();
    // Keeps only the first time CONNECT is seen, since `got` still contains it in later steps.
    if (!connectAt && got.find("CONNECT") != std::string::npos) connectAt = t;
    if (got.find("Welcome") != std::string::npos) welcomeAt = t;
  }
  EXPECT_EQ(got, "\r\nCONNECT 9600\r\nWelcome");
  EXPECT_GT(connectAt, 0u);
  EXPECT_LT(connectAt, 10000u);
  // Both times are taken at the same point of a step, so their difference is the exact delay of
  // the greeting.
  EXPECT_EQ(welcomeAt - connectAt, 1000u);
  ASSERT_EQ(b.ex.Calls().size(), 1u);
  EXPECT_EQ(b.ex.Calls()[0].state, "connected");
  EXPECT_EQ(svc.CallsAnswered(), 1);

  a.FromComputer("data");
  b.Run(10);
  EXPECT_EQ(svc.Received(), "data");

  // A second caller meanwhile hears busy.
  auto& d = b.Add("COM2", "standard");
  d.FromComputer("ATD1-555-555-0100\r");
  EXPECT_NE(b.Collect(d, 6000).find("BUSY"), std::string::npos);

  a.SetDtr(false);  // &D2: hang up
  // The hang-up is immediate for the side that drops DTR; it does not wait for the S10 delay of
  // the far end.
  EXPECT_EQ(b.Collect(a, 100), kNoCarrier);
  EXPECT_TRUE(b.ex.Calls().empty());

  // Free again for the next call.
  a.SetDtr(true);
  a.FromComputer("ATDT15555550100\r");
  EXPECT_NE(b.Collect(a, 12000).find("CONNECT"), std::string::npos);
  EXPECT_EQ(svc.CallsAnswered(), 2);
}

TEST(AnsweringService, NumbersIgnorePunctuation) {
  EXPECT_EQ(sim::Exchange::NormalizeNumber("1-555-555-0100"), "15555550100");
  // Only digits, * and # are kept; brackets, the space, hyphens and the comma fall out.
  EXPECT_EQ(sim::Exchange::NormalizeNumber("(555) 0100,*7#"), "5550100*7#");
  EXPECT_EQ(sim::Exchange::NormalizeNumber(""), "");
}

TEST(ModemCallRtsFlow, ConnectAndWelcomeWaitForRts) {
  Bench b;
  b.ex.AddService("15555550100");
  auto& a = b.Add("COM1", "standard");
  // Lowered before dialling, so that CONNECT itself is held back too and not only the data after
  // it.
  a.SetRts(false);
  a.FromComputer("ATDT 1-555-555-0100\r\n");
  EXPECT_EQ(b.Collect(a, 20000), "");
  EXPECT_TRUE(a.Lines().cd) << "connected, but the computer hears nothing yet";
  a.SetRts(true);
  // Both parts come out at once and in order, so holding output neither loses nor reorders it.
  EXPECT_EQ(b.Collect(a, 10), "\r\nCONNECT 9600\r\nWelcome");
}

}  // namespace
}  // namespace simtest
