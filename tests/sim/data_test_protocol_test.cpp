// The data test's base side: the responder on its own, and modemsim's
// answering service taking the test over a call (on injected time).
#include <gtest/gtest.h>

#include <random>

#include "protocol/data_test.h"
#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

using protocol::DataTestResponder;
using State = DataTestResponder::State;

TEST(DataTestResponder, AnswersEchoesAndCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> out;  // what each Feed gives back
    State state;
    protocol::DataTestCounts counts;
  };
  const std::string ready(protocol::kDataTestReady);
  const Case cases[] = {
      {"a caller that never asks gets nothing",
       {"hello\r\n", "DATATEST 2\r\n", "DATATEST END\r\n"},
       {"", "", ""},
       State::kWaiting,
       {0, 0}},
      {"request, data, end",
       {"DATATEST 1\r\nabc", "DATATEST END\r\n"},
       {ready + "abc", "DATATEST DONE 3 3\r\n"},
       State::kDone,
       {3, 3}},
      {"the END line is held back until it is known, across feeds",
       {"DATATEST 1\r\n", "xyDATA", "TEST E", "ND\r\n"},
       {ready, "xy", "", "DATATEST DONE 2 2\r\n"},
       State::kDone,
       {2, 2}},
      {"what only looked like the END line is data",
       {"DATATEST 1\r\n", "DATATEST EN", "x\r\n"},
       {ready, "", "DATATEST ENx\r\n"},
       State::kEchoing,
       {14, 14}},
      {"escape characters go back with the byte after them",
       {"DATATEST 1\r\n", "abc+++", "x+", "+"},
       {ready, "abc", "+++x", ""},
       State::kEchoing,
       {9, 7}},
      {"escape characters before the END go back with DONE",
       {"DATATEST 1\r\n", "+++", "DATATEST END\r\n"},
       {ready, "", "+++DATATEST DONE 3 3\r\n"},
       State::kDone,
       {3, 3}},
      {"after DONE nothing more, not even a second request",
       {"DATATEST 1\r\nDATATEST END\r\n", "DATATEST 1\r\nmore"},
       {ready + "DATATEST DONE 0 0\r\n", ""},
       State::kDone,
       {0, 0}},
      {"a bare LF ends the request too; an overlong line is not one",
       {std::string(200, 'D') + "DATATEST 1\r\n", "DATATEST 1\n"},
       {"", ready},
       State::kEchoing,
       {0, 0}},
      {"a long run of escape characters goes back but for its last three",
       {"DATATEST 1\r\n", std::string(100, '+')},
       {ready, std::string(97, '+')},
       State::kEchoing,
       {100, 97}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    DataTestResponder r;
    ASSERT_EQ(k.in.size(), k.out.size());
    for (std::size_t i = 0; i < k.in.size(); ++i) EXPECT_EQ(r.Feed(k.in[i]), k.out[i]) << i;
    EXPECT_EQ(r.GetState(), k.state);
    EXPECT_EQ(r.Counts(), k.counts);
  }
}

TEST(DataTestResponder, EchoesRandomDataInRandomPiecesUnchanged) {
  std::mt19937 rng(32);
  for (int round = 0; round < 50; ++round) {
    // Bytes from a small alphabet, so that '+' runs and END prefixes are common.
    const char alphabet[] = "+++DATESN \r\nx\xD3";
    std::string data;
    const std::size_t size = rng() % 3000;
    for (std::size_t i = 0; i < size; ++i) data += alphabet[rng() % (sizeof alphabet - 1)];
    if (protocol::ContainsDataTestEnd(data)) continue;
    DataTestResponder r;
    std::string echo = r.Feed("DATATEST 1\r\n");
    ASSERT_EQ(echo, protocol::kDataTestReady);
    echo.clear();
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 40, data.size() - at);
      std::string out = r.Feed(std::string_view(data).substr(at, n));
      ASSERT_TRUE(out.empty() || out.back() != '+') << "an echo never ends in '+'";
      echo += out;
      at += n;
    }
    std::string done = r.Feed(protocol::kDataTestEnd);
    const std::string tail = protocol::DataTestDoneLine(data.size(), data.size());
    ASSERT_GE(done.size(), tail.size());
    EXPECT_EQ(done.substr(done.size() - tail.size()), tail);
    echo += done.substr(0, done.size() - tail.size());
    EXPECT_TRUE(echo == data) << "round " << round;
  }
}

TEST(DataTestResponder, DoneLinesParse) {
  using C = protocol::DataTestCounts;
  EXPECT_EQ(protocol::ParseDataTestDone("DATATEST DONE 12 10\r\n"), (C{12, 10}));
  EXPECT_EQ(protocol::ParseDataTestDone("DATATEST DONE 0 0"), (C{0, 0}));
  for (const char* bad :
       {"DATATEST DONE", "DATATEST DONE 1", "DATATEST DONE -1 2", "DATATEST DONE 1 2 3",
        "DATATEST DONE 1  2", "DATATEST READY", "DATATEST DONE 99999999999999999999999 1"})
    EXPECT_FALSE(protocol::ParseDataTestDone(bad)) << bad;
}

// ---------------------------------------------------------------- the service

struct ServiceCall {
  Bench b;
  sim::Modem& m;
  explicit ServiceCall(const std::string& personality) : m(b.Add("COM1", personality)) {
    b.ex.AddService(sim::Exchange::kDefaultServiceNumber);
    m.SetDteRate(38400);
    m.FromComputer("ATDT 15555550100\r");
    std::string got;
    for (int t = 0; t < 20000 && got.find("Welcome") == std::string::npos; t += 10) {
      b.Run(10);
      got += m.TakeOutput();
    }
    EXPECT_NE(got.find("CONNECT 38400\r\nWelcome"), std::string::npos) << got;
  }
  // Runs until `want` has come (or `limitMs` passed); returns the time taken.
  std::uint64_t WaitFor(const std::string& want, std::string& got, std::uint64_t limitMs) {
    std::uint64_t t = 0;
    for (; t <= limitMs && got.find(want) == std::string::npos; ++t) {
      b.Run(1);
      got += m.TakeOutput();
    }
    return t;
  }
};

TEST(DataTestService, TakesTheTestOverTheCall) {
  for (const char* personality : {"standard", "line-9600", "line-gsm"}) {
    SCOPED_TRACE(personality);
    ServiceCall call(personality);
    call.m.FromComputer(protocol::kDataTestRequest);
    std::string got;
    EXPECT_LT(call.WaitFor(std::string(protocol::kDataTestReady), got, 2000), 2000u);
    EXPECT_EQ(got, protocol::kDataTestReady);
    std::string data;
    for (int i = 0; i < 600; ++i) data += static_cast<char>((i * 7) & 0xFF);
    data += "+++";  // then silence: the service must not echo it alone
    call.m.FromComputer(data);
    got.clear();
    call.WaitFor("never", got, 3000);
    EXPECT_TRUE(got == data.substr(0, 600)) << got.size();
    call.m.FromComputer(protocol::kDataTestEnd);
    call.WaitFor("\r\n", got, 2000);
    EXPECT_TRUE(got == data + "DATATEST DONE 603 603\r\n") << got.size();
    EXPECT_EQ(call.b.ex.Calls().size(), 1u) << "the base waits for the hang-up";
  }
}

}  // namespace
}  // namespace simtest
