// Each personality's distinguishing quirk, next to what the standard modem
// does with the same script.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

struct QuirkCase {
  const char* personality;
  std::vector<Step> script;
  std::vector<Step> standard;  // the same inputs on "standard"
};

class Quirks : public testing::TestWithParam<QuirkCase> {};

TEST_P(Quirks, DifferFromStandard) {
  {
    Bench b;
    auto& m = b.Add("COM1", GetParam().personality);
    b.RunScript(m, GetParam().script);
  }
  {
    Bench b;
    auto& m = b.Add("COM1", "standard");
    ASSERT_EQ(GetParam().script.size(), GetParam().standard.size());
    for (std::size_t i = 0; i < GetParam().script.size(); ++i)
      ASSERT_EQ(GetParam().script[i].in, GetParam().standard[i].in);
    b.RunScript(m, GetParam().standard);
  }
}

const std::string kS7 = "\r\n050\r\n" + kOk;

INSTANTIATE_TEST_SUITE_P(
    Table, Quirks,
    testing::Values(
        QuirkCase{"numeric",
                  {{"AT Z\r\n", "0\r"}, {"AT V1\r\n", kOk}},
                  {{"AT Z\r\n", kOk}, {"AT V1\r\n", kOk}}},
        QuirkCase{
            "echo",
            {{"AT Z\r\n", "AT Z\r\n" + kOk}, {"AT E0\r\n", "AT E0\r\n" + kOk}, {"AT\r\n", kOk}},
            {{"AT Z\r\n", kOk}, {"AT E0\r\n", kOk}, {"AT\r\n", kOk}}},
        QuirkCase{"echo+numeric",
                  {{"AT Z\r\n", "AT Z\r\n0\r"}, {"AT E0\r\n", "AT E0\r\n0\r"}},
                  {{"AT Z\r\n", kOk}, {"AT E0\r\n", kOk}}},
        QuirkCase{"no-d0",
                  {{"AT &D0\r\n", kError}, {"AT &D2\r\n", kOk}},
                  {{"AT &D0\r\n", kOk}, {"AT &D2\r\n", kOk}}},
        QuirkCase{"ignore-dtr",
                  {{"<dtr0>", ""}, {"AT V1\r\n", kOk}, {"<lines>", "cts dsr"}},
                  {{"<dtr0>", ""}, {"AT V1\r\n", ""}, {"<lines>", "cts dsr"}}},
        QuirkCase{"q0-only",
                  {{"AT &K0\r\n", kOk},
                   {"AT &H0 &R1\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", ""},
                   {"<rts1>", kOk},
                   {"AT\\Q0\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk}},
                  {{"AT &K0\r\n", kOk},
                   {"AT &H0 &R1\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk},
                   {"<rts1>", ""},
                   {"AT\\Q0\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk}}},
        QuirkCase{"k0-only",
                  {{"AT\\Q0\r\n", kOk},
                   {"AT &H0 &R1\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", ""},
                   {"<rts1>", kOk},
                   {"AT &K0\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk}},
                  {{"AT\\Q0\r\n", kOk},
                   {"AT &H0 &R1\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk},
                   {"<rts1>", ""},
                   {"AT &K0\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk}}},
        QuirkCase{"h0r1-only",
                  {{"AT\\Q0\r\n", kOk},
                   {"AT &K0\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", ""},
                   {"<rts1>", kOk},
                   {"AT &H0 &R1\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk}},
                  {{"AT\\Q0\r\n", kOk},
                   {"AT &K0\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk},
                   {"<rts1>", ""},
                   {"AT &H0 &R1\r\n", kOk},
                   {"<rts0>", ""},
                   {"AT\r\n", kOk}}},
        QuirkCase{
            "flow-locked",
            {{"AT\\Q0 &K0 &H0 &R1\r\n", kOk}, {"<rts0>", ""}, {"AT\r\n", ""}, {"<rts1>", kOk}},
            {{"AT\\Q0 &K0 &H0 &R1\r\n", kOk}, {"<rts0>", ""}, {"AT\r\n", kOk}, {"<rts1>", ""}}},
        QuirkCase{"no-flow",
                  {{"<rts0>", ""}, {"AT\r\n", kOk}, {"AT &K3\r\n", ""}, {"AT\r\n", ""}},
                  {{"<rts0>", ""}, {"AT\r\n", ""}, {"AT &K3\r\n", ""}, {"AT\r\n", ""}}},
        QuirkCase{"dsr-follows-dtr",
                  {{"<lines>", "cts dsr"}, {"<dtr0>", ""}, {"<lines>", "cts"}},
                  {{"<lines>", "cts dsr"}, {"<dtr0>", ""}, {"<lines>", "cts dsr"}}},
        QuirkCase{"dsr-low", {{"<lines>", "cts"}}, {{"<lines>", "cts dsr"}}},
        QuirkCase{"forgetful",
                  {{"AT S7=60 &W\r\n", kOk},
                   {"AT Z\r\n", kOk},
                   {"AT S7?\r\n", "\r\n060\r\n" + kOk},
                   {"<cycle>", ""},
                   {"AT S7?\r\n", kS7}},
                  {{"AT S7=60 &W\r\n", kOk},
                   {"AT Z\r\n", kOk},
                   {"AT S7?\r\n", "\r\n060\r\n" + kOk},
                   {"<cycle>", ""},
                   {"AT S7?\r\n", "\r\n060\r\n" + kOk}}},
        QuirkCase{"aa-switch-off",
                  {{"AT S0=3 &W\r\n", kOk},
                   {"AT S0?\r\n", "\r\n003\r\n" + kOk},
                   {"AT Z\r\n", kOk},
                   {"AT S0?\r\n", "\r\n000\r\n" + kOk}},
                  {{"AT S0=3 &W\r\n", kOk},
                   {"AT S0?\r\n", "\r\n003\r\n" + kOk},
                   {"AT Z\r\n", kOk},
                   {"AT S0?\r\n", "\r\n003\r\n" + kOk}}},
        QuirkCase{"aa-switch-on",
                  {{"AT S0=0\r\n", kOk}, {"AT Z\r\n", kOk}, {"AT S0?\r\n", "\r\n001\r\n" + kOk}},
                  {{"AT S0=0\r\n", kOk}, {"AT Z\r\n", kOk}, {"AT S0?\r\n", "\r\n000\r\n" + kOk}}},
        QuirkCase{"no-store", {{"AT &W\r\n", kError}}, {{"AT &W\r\n", kOk}}},
        QuirkCase{"phone",
                  {{"AT Z\r\n", kError}, {"AT Z0\r\n", kOk}},
                  {{"AT Z\r\n", kOk}, {"AT Z0\r\n", kOk}}},
        QuirkCase{"spandsp",
                  {{"AT S7=61 &W\r\n", "AT S7=61 &W\r\n" + kOk},
                   {"AT Z\r\n", "AT Z\r\n" + kOk},
                   {"AT S7?\r\n", "AT S7?\r\n\r\n060\r\n" + kOk},
                   {"AT I3\r\n", "AT I3\r\n\r\nwww.soft-switch.org\r\n" + kOk}},
                  {{"AT S7=61 &W\r\n", kOk},
                   {"AT Z\r\n", kOk},
                   {"AT S7?\r\n", "\r\n061\r\n" + kOk},
                   {"AT I3\r\n", "\r\nSIM-33600 data/fax modem\r\n" + kOk}}},
        QuirkCase{"standard+refuse:S0=0+refuse:V1",
                  {{"AT S0=1\r\n", kOk}, {"AT S0=0\r\n", kError}, {"AT V1\r\n", kError}},
                  {{"AT S0=1\r\n", kOk}, {"AT S0=0\r\n", kOk}, {"AT V1\r\n", kOk}}}),
    [](const testing::TestParamInfo<QuirkCase>& p) {
      std::string name;
      for (const char* c = p.param.personality; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      }
      return std::to_string(p.index) + "_" + name;
    });

TEST(Personalities, TableNamesAreUniqueAndDescribed) {
  std::set<std::string> names;
  for (const auto& p : sim::Personalities()) {
    EXPECT_TRUE(names.insert(p.name).second) << p.name;
    EXPECT_FALSE(p.description.empty()) << p.name;
    EXPECT_TRUE(sim::FindPersonality(p.name).has_value()) << p.name;
  }
  EXPECT_EQ(sim::Personalities().front().name, "standard");
}

TEST(Personalities, CombinationsAndBadNames) {
  auto p = sim::FindPersonality("ignore-dtr+q0-only+numeric");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->ignoresDtr);
  EXPECT_EQ(p->flowOffBy, static_cast<unsigned>(sim::kFlowOffByQ0));
  EXPECT_FALSE(p->factory.verbose);
  for (const char* bad :
       {"", "nosuch", "standard+", "+standard", "standard++echo", "refuse:Z", "standard+refuse:"})
    EXPECT_FALSE(sim::FindPersonality(bad).has_value()) << bad;
}

// The phone picks up late and is not put off by data while it answers.
TEST(Personalities, PhoneAnswersSlowlyAndIgnoresKeysWhileAnswering) {
  for (const char* name : {"standard", "phone"}) {
    Bench b;
    b.ex.AddService("555");
    auto& caller = b.Add("COM1", "standard");
    auto& callee = b.Add("COM2", name, "200");
    ASSERT_EQ(b.Send(callee, "AT S0=1\r"), kOk);
    caller.FromComputer("ATD200\r");
    // One second into each one's handshake.
    const std::uint64_t dataAfterRingMs = std::string(name) == "standard" ? 3000 : 11000;
    std::string got;
    std::uint64_t ringAt = 0, connectAt = 0;
    for (std::uint64_t t = 0; t < 30000 && !connectAt; t += 100) {
      b.Run(100);
      got += callee.TakeOutput();
      if (!ringAt && got.find("RING") != std::string::npos) ringAt = t;
      if (!connectAt && got.find("CONNECT") != std::string::npos) connectAt = t;
      if (ringAt && t == ringAt + dataAfterRingMs) callee.FromComputer("data while answering\r\n");
    }
    if (std::string(name) == "standard") {
      EXPECT_EQ(got, "\r\nRING\r\n\r\nNO CARRIER\r\n");
    } else {
      EXPECT_EQ(got, "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 9600\r\n") << "rings once more meanwhile";
      EXPECT_EQ(connectAt - ringAt, 2000u + 8000u + 5000u);
    }
  }
}

// The software fax modem answers a data call and then stays silent at both
// ends; unanswered, the caller gives up after 45 s of ringing, not after S7.
TEST(Personalities, SpandspAnswersDataCallsThatNeverConnect) {
  struct Case {
    const char* calleeSetup;
    std::string callee;  // what the callee shows in ten minutes
    std::string caller;
  };
  const std::string ring = "\r\nRING\r\n";
  for (const Case& c : {Case{"AT S0=3\r", ring + ring + ring, "ATD200\r"},
                        Case{"AT S0=0\r", ring + ring + ring + ring + ring + ring + ring + ring,
                             "ATD200\r\r\nNO ANSWER\r\n"}}) {
    Bench b;
    auto& caller = b.Add("COM1", "spandsp");
    auto& callee = b.Add("COM2", "spandsp", "200");
    ASSERT_EQ(b.Send(callee, c.calleeSetup), std::string(c.calleeSetup) + kOk);
    caller.FromComputer("ATD200\r");
    std::string toCaller, toCallee;
    std::uint64_t noAnswerAt = 0;
    for (std::uint64_t t = 0; t < 600000; t += 100) {
      b.Run(100);
      toCaller += caller.TakeOutput();
      toCallee += callee.TakeOutput();
      if (!noAnswerAt && toCaller.find("NO ANSWER") != std::string::npos) noAnswerAt = t;
      // Keys typed at either end after the answer change nothing.
      if (t == 60000 && !noAnswerAt) {
        caller.FromComputer("ATH0\r");
        callee.FromComputer("ATH0\r");
      }
    }
    EXPECT_EQ(toCallee, c.callee) << c.calleeSetup;
    if (c.caller.find("NO ANSWER") == std::string::npos) {
      EXPECT_EQ(toCaller, c.caller);
      continue;
    }
    EXPECT_EQ(toCaller, c.caller);
    // Dialling 1.3 s, the first ring 1 s later, 45 s of ringing.
    EXPECT_GE(noAnswerAt, 46000u);
    EXPECT_LE(noAnswerAt, 48000u);
  }
}

}  // namespace
}  // namespace simtest
