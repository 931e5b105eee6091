// The command interpreter and the control lines of one modem.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/sim/sim_bench.h"

namespace simtest {
namespace {

// Both are the full answer in word form; with V0 the modem sends only a number and a CR instead.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

struct CommandCase {
  const char* in;
  std::string out;
};

// Each entry below becomes a test of its own with a fresh modem, so no setting passes from one
// line to the next.
class CommandTable : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandTable, AnswersAsAHayesModem) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  EXPECT_EQ(b.Send(m, GetParam().in), GetParam().out);
}

// Commands in a line run from left to right and take effect at once: V0 XYZ fails with the number
// 4 because V0 already applies, and Q1 silences its own OK. A register holds a byte, so 256 is
// refused, and it is shown as three digits. A line without AT gets no answer.
INSTANTIATE_TEST_SUITE_P(
    Standard, CommandTable,
    testing::Values(CommandCase{"AT\r\n", kOk}, CommandCase{"at\r", kOk}, CommandCase{"aT\r", kOk},
                    CommandCase{"AT V1\r\n", kOk}, CommandCase{"AT &H0 &R1\r\n", kOk},
                    CommandCase{"AT&H0&R1\r\n", kOk}, CommandCase{"AT\\Q0\r\n", kOk},
                    CommandCase{"AT &S5\r\n", kOk}, CommandCase{"AT &B1 &K3 \\Q3 &C1 &D1\r", kOk},
                    CommandCase{"AT XYZ\r", kError}, CommandCase{"AT &Z\r", kError},
                    CommandCase{"AT E2\r", kError}, CommandCase{"AT &S2\r", kError},
                    CommandCase{"AT S7?\r\n", "\r\n050\r\n" + kOk},
                    CommandCase{"AT S0?\r\n", "\r\n000\r\n" + kOk},
                    CommandCase{"AT S7?S0?\r", "\r\n050\r\n\r\n000\r\n" + kOk},
                    CommandCase{"AT S100?\r", kError}, CommandCase{"AT S7=256\r", kError},
                    CommandCase{"AT S7\r", kError},
                    CommandCase{"AT I3\r\n", "\r\nSIM-33600 data/fax modem\r\n" + kOk},
                    CommandCase{"AT V0\r", "0\r"}, CommandCase{"AT V0 XYZ\r", "4\r"},
                    CommandCase{"AT Q1\r", ""}, CommandCase{"AT E1\r\n", kOk},
                    CommandCase{"hello\r\n", ""}, CommandCase{"AT E\x08\r", kOk},
                    CommandCase{"AT Z\r\n", kOk}, CommandCase{"AT Z0\r\n", kOk},
                    CommandCase{"AT &F\r", kOk}, CommandCase{"AT H0\r", kOk},
                    CommandCase{"AT O\r", "\r\nNO CARRIER\r\n"}),
    [](const testing::TestParamInfo<CommandCase>& p) {
      // The command line itself, as far as test names allow.
      std::string name;
      // Test names may hold only letters, digits and underscores. Two entries can shrink to the
      // same text, as AT &H0 &R1 and AT&H0&R1 do, so the index in front keeps the names unique.
      for (const char* c = p.param.in; *c != '\0'; ++c) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // may have.
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return std::to_string(p.index) + "_" + name;
    });

TEST(ModemCommands, ScriptsKeepStateBetweenLines) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  // All lines go to one modem, so their order matters. V0 also drops the CR LF in front of a
  // register value, hence "051" at the start of a reply. In the last three lines &W stores S12=40,
  // and the Z after S12=10 brings that back.
  b.RunScript(m, {
                     {"AT S7=51\r\n", kOk},
                     {"AT S7?\r\n", "\r\n051\r\n" + kOk},
                     {"A/", "\r\n051\r\n" + kOk},       // repeats the last line
                     {"AT E1\r\n", kOk},                // echo starts with the next line
                     {"AT\r\n", "AT\r\n" + kOk},        // CR and LF echoed
                     {"AT E0\r\n", "AT E0\r\n" + kOk},  // LF arrives before E0 runs
                     {"AT V0\r\n", "0\r"},
                     {"AT S7?\r\n", "051\r\n0\r"},
                     {"AT Z\r\n", "\r\nOK\r\n"},  // back to the stored V1, S7=50
                     {"AT S7?\r\n", "\r\n050\r\n" + kOk},
                     {"AT S12=40 &W\r\n", kOk},
                     {"AT S12=10 Z\r\n", kOk},
                     {"AT S12?\r\n", "\r\n040\r\n" + kOk},
                 });
}

TEST(ModemCommands, OverlongLineIsRefusedAndForgotten) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  // 5000 letters are far more than a command line may hold, yet the modem answers once, at the CR,
  // and not for each lost character.
  std::string line = "AT" + std::string(5000, 'E') + "\r\n";
  EXPECT_EQ(b.Send(m, line), kError);
  // With no line kept, A/ has nothing to repeat and gives a plain OK; had the long line been kept,
  // it would be ERROR again.
  EXPECT_EQ(b.Send(m, "A/"), kOk) << "an overlong line is not kept for A/";
  EXPECT_EQ(b.Send(m, "AT\r\n"), kOk);
}

TEST(ModemCommands, TypeAheadIsBounded) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "AT\r";
  // Five virtual seconds leave time for all accepted lines, so a short result means lines were
  // dropped, not merely late.
  std::string got = b.Send(m, many, 5000);
  // Some lines run, the rest are lost, nothing grows without bound.
  EXPECT_GT(got.size(), 0u);
  // Eight answers of six bytes make 48 at most, although 100 lines were sent.
  EXPECT_LE(got.size(), 8 * kOk.size());
}

// Three command families set the same thing: &K, \Q, and &H with &R. A case with `held` true must
// keep the answer while RTS is low and deliver it unchanged afterwards.
TEST(ModemLines, RtsFlowControlHoldsOutputUntilRtsRises) {
  struct Case {
    const char* command;
    bool held;
  };
  const Case cases[] = {
      {"AT &K3\r", true},     {"AT &K0\r", false}, {"AT \\Q3\r", true},
      {"AT \\Q0\r", false},   {"AT \\Q2\r", true}, {"AT &H0 &R1\r", false},
      {"AT &H1 &R0\r", true}, {"AT &R2\r", true},  {"AT &K4\r", false},
  };
  for (const auto& c : cases) {
    Bench b;
    auto& m = b.Add("COM1", "standard");
    ASSERT_EQ(b.Send(m, c.command), kOk) << c.command;
    // Lowered only after the setup command was answered, or that OK could be held too.
    m.SetRts(false);
    std::string got = b.Send(m, "AT\r\n");
    if (c.held) {
      EXPECT_EQ(got, "") << c.command;
      m.SetRts(true);
      EXPECT_EQ(b.Collect(m, 50), kOk) << c.command;
    } else {
      EXPECT_EQ(got, kOk) << c.command;
    }
  }
}

// No call is up in these cases. &C0 keeps CD on all the same, while &S1 and &S5 leave DSR off
// until there is a connection; CTS is on in each case.
TEST(ModemLines, IdleLinesFollowAmpCAndAmpS) {
  struct Case {
    const char* command;
    const char* lines;
  };
  const Case cases[] = {
      {"AT\r", "cts dsr"},        {"AT &S1\r", "cts"},        {"AT &S5\r", "cts"},
      {"AT &C0\r", "cts dsr cd"}, {"AT &C0 &S1\r", "cts cd"},
  };
  for (const auto& c : cases) {
    Bench b;
    auto& m = b.Add("COM1", "standard");
    // The lines are read only after the OK, when the command has taken effect.
    ASSERT_EQ(b.Send(m, c.command), kOk);
    EXPECT_EQ(Describe(m.Lines()), c.lines) << c.command;
  }
}

TEST(ModemLines, DtrLowWithAmpD2RefusesCommands) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  // The entries in angle brackets move the DTR line instead of being sent. DTR has to rise again
  // before &D0 can be set, since commands are ignored until then. From the second drop on it stays
  // low, so the last line shows that &D1 does not block commands either.
  b.RunScript(m, {{"<dtr0>", ""},
                  {"AT\r\n", ""},
                  {"<dtr1>", ""},
                  {"AT\r\n", kOk},
                  {"AT &D0\r\n", kOk},
                  {"<dtr0>", ""},
                  {"AT\r\n", kOk},
                  {"AT &D1\r\n", kOk},
                  {"AT\r\n", kOk}});
}

TEST(ModemPower, CycleDropsLinesAndReloadsTheStoredProfile) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  // Only 60 is stored by &W; 70 lives in the running settings and has to be gone after the power
  // cycle.
  b.RunScript(m, {{"AT S7=60 &W\r", kOk}, {"AT S7=70\r", kOk}});
  m.PowerCycle(1500);
  EXPECT_EQ(Describe(m.Lines()), "");
  // Send lets 200 ms pass, well inside the 1500 ms off time, and this AT is lost, not answered
  // later.
  EXPECT_EQ(b.Send(m, "AT\r"), "") << "a switched-off modem says nothing";
  // Together with the 200 ms above this is past the moment the modem comes back.
  b.Run(1500);
  EXPECT_EQ(Describe(m.Lines()), "cts dsr");
  EXPECT_EQ(b.Send(m, "AT S7?\r"), "\r\n060\r\n" + kOk);
}

TEST(ModemPower, OffAndOnByHand) {
  Bench b;
  auto& m = b.Add("COM1", "standard");
  m.FromComputer("AT\r");
  // No time passes after the CR, so the command has not run yet and must not be answered once the
  // power is off.
  m.PowerOff();
  EXPECT_EQ(b.Collect(m, 200), "") << "output pending at switch-off is lost";
  // Unlike PowerCycle this works at once, so no time has to pass before the checks.
  m.PowerOn();
  EXPECT_TRUE(m.Powered());
  EXPECT_EQ(b.Send(m, "AT\r"), kOk);
}

}  // namespace
}  // namespace simtest
