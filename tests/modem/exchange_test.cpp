// Response recognition: tables of received splits, and agreement with the
// literal algorithm for every way a stream can be cut into events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/exchange.h"
#include "tests/modem/reference_receiver.h"

namespace modem {
namespace {

struct Case {
  const char* name;
  bool ring;
  std::vector<std::string> events;
  unsigned flags;
  std::string replyText;
  std::string buffer;
};

const Case kCases[] = {
    {"ok_after_line_end", false, {"\r\nOK\r\n"}, kOk, "\r\n", ""},
    {"ok_in_two_events", false, {"O", "K\r\n"}, kOk, "", ""},
    {"ok_without_line_end", false, {"OK"}, 0, "", "OK"},
    {"echo_and_reply",
     false,
     {"AT I3\r\r\nMODEM 1.0\r\n\r\nOK\r\n"},
     kOk,
     "AT I3\r\r\nMODEM 1.0\r\n\r\n",
     ""},
    {"connect_keeps_speed", false, {"\r\nCONNECT 19200\r\n"}, kConnect, "", " 19200\r\n"},
    {"welcome_split_after_connect",
     false,
     {"CONNECT 9600\r\n", "Wel", "co", "me"},
     kConnect | kWelcome,
     "",
     ""},
    {"welcome_with_speed_pending",
     false,
     {"CONNECT", " 9600\r\nWelcome to base"},
     kConnect | kWelcome,
     "",
     " to base"},
    {"error", false, {"AT &D0\r\r\nERROR\r\n"}, kError, "", ""},
    {"no_carrier", false, {"\r\nNO CARRIER\r\n"}, kNoCarrier, "", ""},
    {"ring_ignored_by_callers", false, {"\r\nRING\r\n"}, 0, "", "\r\nRING\r\n"},
    {"rings_one_out_per_event", true, {"RING\r\nRING\r\nRING\r\n"}, kRing, "", "RING\r\nRING\r\n"},
    {"connect_after_rings",
     true,
     {"RING\r\nRING\r\n", "CONNECT 2400"},
     kRing | kConnect,
     "",
     " 2400"},
    {"numeric_zero_not_recognised", false, {"0\r"}, 0, "", "0\r"},
    {"second_ok_taken_next_event", false, {"OK\r\nOK\r\n", "x"}, kOk, "", "x"},
    {"ok_at_start_keeps_reply", false, {"A\r\nOK\r\n", "OK\r\n"}, kOk, "A\r\n", ""},
};

class Recognition : public ::testing::TestWithParam<Case> {};

TEST_P(Recognition, FlagsReplyAndBuffer) {
  const Case& c = GetParam();
  ExchangeState s(c.ring);
  for (const std::string& e : c.events) s.Receive(e);
  EXPECT_EQ(s.Flags(), c.flags);
  EXPECT_EQ(s.ReplyText, c.replyText);
  EXPECT_EQ(std::string(s.ReceiveBuffer()), c.buffer);
}

INSTANTIATE_TEST_SUITE_P(Exchange, Recognition, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Same result as the literal algorithm for every cut of a stream into three
// events, with the usual buffer bound and with one short enough to cut.
TEST(Recognition, AgreesWithLiteralAlgorithmForEverySplit) {
  const std::string streams[] = {
      "AT V1\r\r\nOK\r\nATDT 555\r\r\nCONNECT 9600\r\nWelcome\r\nNO CARRIER\r\nOK\r\n",
      "RING\r\nRING\r\nCONNECT\r\nERROR\r\nOK\r\nRING\r\nWelWelcome OK\r\r\nOK\r\n",
      "xxOK\r\nOKOK\r\n\r\nERROR\r\nERRORERROR\r\nNO CARRIER\r\nNO CARRIER\r\nCONNECTCONNECT",
  };
  for (const std::string& stream : streams) {
    for (const std::size_t keep : {std::size_t{16}, kReceiveKeep})
      for (bool ring : {false, true}) {
        for (std::size_t a = 0; a <= stream.size(); ++a) {
          for (std::size_t b = a; b <= stream.size(); ++b) {
            ExchangeState s(ring, keep);
            reference::Receiver r;
            r.recognisesRing = ring;
            r.keep = keep;
            for (const std::string& part :
                 {stream.substr(0, a), stream.substr(a, b - a), stream.substr(b)}) {
              s.Receive(part);
              r.Receive(part);
              ASSERT_EQ(std::string(s.ReceiveBuffer()), r.ReceiveBuffer) << a << "," << b;
              ASSERT_EQ(s.ReplyText, r.ReplyText) << a << "," << b;
              ASSERT_EQ(s.GotOk, r.GotOk);
              ASSERT_EQ(s.GotError, r.GotError);
              ASSERT_EQ(s.GotConnect, r.GotConnect);
              ASSERT_EQ(s.GotNoCarrier, r.GotNoCarrier);
              ASSERT_EQ(s.GotWelcome, r.GotWelcome);
              ASSERT_EQ(s.GotRing, r.GotRing);
            }
          }
        }
      }
  }
}

TEST(Recognition, ClearingStartsAFreshWaitButKeepsWhatComesAfter) {
  ExchangeState s(false);
  s.Receive("junk OK\r\n");
  EXPECT_TRUE(s.GotOk);
  s.ClearFlags();
  s.ClearBuffer(true);
  EXPECT_EQ(s.Flags(), 0u);
  EXPECT_EQ(s.ReplyText, "");
  EXPECT_EQ(s.ReceiveBuffer(), "");
  s.Receive("K\r\n");  // no match across the clear
  EXPECT_FALSE(s.GotOk);
  EXPECT_EQ(s.ReceiveBuffer(), "K\r\n");
}

// A peer that never ends a line: memory stays bounded for the whole wait,
// only the newest text is kept, and a result after it is still recognised.
TEST(Recognition, LongUnrecognisedTextIsBoundedAndAResultStillCounts) {
  ExchangeState s(false);
  std::string chunk(64, 'z');
  for (int i = 0; i < 20000; ++i) {
    s.Receive(chunk);
    ASSERT_LE(s.RetainedBytes(), 2 * kReceiveKeep + chunk.size()) << i;
  }
  EXPECT_EQ(s.ReceiveBuffer(), std::string(kReceiveKeep, 'z'));
  s.Receive("\r\nOK\r\nrest");
  EXPECT_TRUE(s.GotOk);
  EXPECT_EQ(s.ReplyText, std::string(kReceiveKeep, 'z') + "\r\n");
  EXPECT_EQ(s.ReceiveBuffer(), "rest");
}

}  // namespace
}  // namespace modem
