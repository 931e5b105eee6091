// The wait operations of each program on the virtual clock: what is written,
// what ends the wait, when, and what it returns.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "platform/clock.h"
#include "tests/support/fake_device.h"
#include "tests/support/scripted_host.h"

namespace modem {
namespace {

using classlib::Application;

class WaitTest : public testsupport::SessionTest {};

enum class Op { SendCommand, Connect, Ring, NoCarrier };

struct WaitCase {
  const char* name;
  Program program;
  Op op;
  std::string command;
  std::vector<std::pair<std::uint64_t, std::string>> replies;
  bool result;
  unsigned flags;       // after the wait (and its pause)
  std::uint64_t endMs;  // when the call returned
  std::string written;
};

const WaitCase kWaits[] = {
    {"ok",
     Program::Lineprobe,
     Op::SendCommand,
     "AT V1",
     {{50, "\r\nOK\r\n"}},
     true,
     kOk,
     50,
     "AT V1\r\n"},
    {"error",
     Program::Callprobe,
     Op::SendCommand,
     "AT &D0",
     {{50, "ERROR\r\n"}},
     false,
     kError,
     50,
     "AT &D0\r\n"},
    {"no_reply_times_out",
     Program::Lineprobe,
     Op::SendCommand,
     "AT",
     {},
     false,
     kTimedOut,
     1500,
     "AT\r\n"},
    {"ok_without_line_end",
     Program::Lineprobe,
     Op::SendCommand,
     "AT",
     {{50, "OK"}},
     false,
     kTimedOut,
     1500,
     "AT\r\n"},
    {"lineprobe_ignores_ring",
     Program::Lineprobe,
     Op::SendCommand,
     "AT",
     {{100, "RING\r\n"}},
     false,
     kTimedOut,
     1500,
     "AT\r\n"},
    {"answerprobe_ends_on_ring",
     Program::Answerprobe,
     Op::SendCommand,
     "AT",
     {{100, "RING\r\n"}},
     false,
     kRing,
     100,
     "AT\r\n"},
    {"answerprobe_ends_on_no_carrier",
     Program::Answerprobe,
     Op::SendCommand,
     "AT",
     {{100, "NO CARRIER\r\n"}},
     false,
     kNoCarrier,
     100,
     "AT\r\n"},
    {"empty_command_only_waits",
     Program::Lineprobe,
     Op::SendCommand,
     "",
     {{700, "OK\r\n"}},
     true,
     kOk,
     700,
     ""},
    {"lineprobe_connect_then_welcome_in_pause",
     Program::Lineprobe,
     Op::Connect,
     "ATDT 5",
     {{1000, "CONNECT 9600\r\n"}, {2500, "Welcome"}},
     true,
     kConnect | kWelcome,
     4000,
     "ATDT 5\r\n"},
    {"lineprobe_connect_times_out",
     Program::Lineprobe,
     Op::Connect,
     "ATDT 5",
     {},
     false,
     kTimedOut,
     53000,
     "ATDT 5\r\n"},
    {"lineprobe_empty_dial_writes_line_end",
     Program::Lineprobe,
     Op::Connect,
     "",
     {{100, "NO CARRIER\r\n"}},
     false,
     kNoCarrier,
     3100,
     "\r\n"},
    {"callprobe_connect_times_out",
     Program::Callprobe,
     Op::Connect,
     "ATDT 1",
     {},
     false,
     kTimedOut,
     95000,
     "ATDT 1\r\n"},
    {"callprobe_busy_is_no_end",
     Program::Callprobe,
     Op::Connect,
     "ATDT 1",
     {{100, "BUSY\r\n"}, {200, "ERROR\r\n"}},
     false,
     kError,
     5200,
     "ATDT 1\r\n"},
    {"answerprobe_connect_not_ended_by_ring",
     Program::Answerprobe,
     Op::Connect,
     "",
     {{100, "RING\r\n"}, {5000, "CONNECT 2400\r\n"}},
     true,
     kRing | kConnect,
     5000,
     ""},
    {"answerprobe_connect_times_out",
     Program::Answerprobe,
     Op::Connect,
     "ATA",
     {},
     false,
     kTimedOut,
     600000,
     "ATA\r\n"},
    {"answerprobe_ring",
     Program::Answerprobe,
     Op::Ring,
     "AT S0=3",
     {{50, "OK\r\n"}},
     false,
     kOk,
     50,
     "AT S0=3\r\n"},
    {"answerprobe_ring_after_wait",
     Program::Answerprobe,
     Op::Ring,
     "",
     {{6000, "RING\r\n"}},
     true,
     kRing,
     6000,
     ""},
    {"answerprobe_no_carrier",
     Program::Answerprobe,
     Op::NoCarrier,
     "",
     {{30000, "NO CARRIER\r\n"}},
     true,
     kNoCarrier,
     30000,
     ""},
    {"answerprobe_no_carrier_times_out",
     Program::Answerprobe,
     Op::NoCarrier,
     "",
     {},
     false,
     kTimedOut,
     60000,
     ""},
};

class Waits : public WaitTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(Waits, EndConditionsAndTimeOuts) {
  const WaitCase& c = GetParam();
  Open(c.program);
  for (const auto& [at, text] : c.replies) Reply(at, text);
  WaitResult result;
  switch (c.op) {
    case Op::SendCommand:
      result = Modem().SendCommand(c.command, 1500);
      break;
    case Op::Connect:
      result = Modem().SendAndWaitConnect(c.command);
      break;
    case Op::Ring:
      result = Modem().SendAndWaitRing(c.command);
      break;
    case Op::NoCarrier:
      result = Modem().WaitForNoCarrier();
      break;
  }
  EXPECT_EQ(result.ok, c.result);
  EXPECT_EQ(result.flags, c.flags);
  EXPECT_EQ(Modem().ResponseFlags(), c.flags);
  // Replies come on 10 ms steps here, so the poll of that very instant sees them.
  EXPECT_EQ(Now(), c.endMs);
  EXPECT_EQ(device->Written(), c.written);
}

INSTANTIATE_TEST_SUITE_P(Exchange, Waits, ::testing::ValuesIn(kWaits),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WaitTest, SecondWaitGetsItsFullTimeOutAndDropsEarlierText) {
  Open(Program::Lineprobe);
  Reply(100, "OK\r\n");
  Reply(300, "RING\r\n");
  EXPECT_TRUE(Modem().SendCommand("AT", 1500));
  Modem().Pause(500);  // the unsolicited RING arrives between the waits
  EXPECT_NE(Modem().Received().find("RING"), std::string_view::npos);
  const std::uint64_t start = Now();
  const WaitResult second = Modem().SendCommand("AT", 1500);
  EXPECT_FALSE(second.ok);
  EXPECT_TRUE(second.Got(kTimedOut));
  EXPECT_EQ(second.how, WaitEnd::TimedOut);
  EXPECT_EQ(second.received, "");
  EXPECT_EQ(Modem().Received(), "");
  EXPECT_EQ(Now() - start, 1500u);
}

TEST_F(WaitTest, ExitDuringAConnectWaitEndsItAtTheNextPoll) {
  Open(Program::Lineprobe);
  classlib::TTimer exitTimer;
  exitTimer.SetInterval(2000);
  exitTimer.OnTimer = [&](classlib::TObject*) { Application->Terminate(); };
  exitTimer.SetEnabled(true);
  const WaitResult dial = Modem().SendAndWaitConnect("ATDT 5");
  EXPECT_FALSE(dial.ok);
  EXPECT_EQ(dial.how, WaitEnd::Exit);
  // Ended at the poll after 2 s; the 3 s pause after a connect wait still runs.
  EXPECT_EQ(Now(), 5000u);
  EXPECT_FALSE(dial.Got(kTimedOut));
  EXPECT_FALSE(Modem().SendCommand("AT", 1500));  // returns at its first poll
  EXPECT_EQ(Now(), 5010u);
}

// A device that fails while a wait listens ends the wait at its next poll
// with the port's error, as the next read or write would; the port still
// closes cleanly.
TEST_F(WaitTest, DeviceFailingDuringAWaitIsThePortsErrorAtOnce) {
  Open(Program::Lineprobe);
  device->At(100, [](testsupport::FakeDevice& d) {
    d.Deliver("O");
    d.Fail(win::ERROR_GEN_FAILURE);
  });
  Reply(200, "K\r\n");
  try {
    Modem().SendCommand("AT", 1500);
    ADD_FAILURE() << "the wait ran out as if the modem were silent";
  } catch (const serial::EComPort& e) {
    EXPECT_STREQ(e.what(), "Operation failed: 31");
  }
  EXPECT_LE(Now(), 120u);
  EXPECT_EQ(Modem().ResponseFlags() & kOk, 0u);
  Modem().ClosePort();
  EXPECT_FALSE(Modem().PortOpen());
}

}  // namespace
}  // namespace modem
