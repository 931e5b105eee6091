// The answer test's failure rows and edge cases, against a scripted modem
// whose rings, connects and line changes are set off by what the test wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/answerprobe/fixture.h"

namespace answerprobe::testing_support {
namespace {

using Event = testsupport::ScriptedModem::Event;
using Lines = std::vector<std::string>;

const char* kAutoAnswer = "AT S0=3";
// Every data message ends with this; the first is written at the first ring.
const char* kData = "make the phone hang up";

Event At(const char* marker, int occurrence, std::uint64_t delayMs, std::string text,
         std::optional<win::DWORD> status = std::nullopt) {
  return Event{marker, occurrence, delayMs, std::move(text), status};
}

struct FailureCase {
  const char* name;
  std::uint8_t mode;
  std::map<std::string, std::string> replies;
  std::vector<Event> events;
  win::DWORD status;
  Lines lastLines;
  bool copied;
  bool portOpenAfter;
  std::uint64_t minEndMs;  // the test took at least this long
  const char* headline;    // how the test came out: failed, with this
};

const FailureCase kFailures[] = {
    {"mode1_no_ring",
     1,
     {},
     {},
     kCtsDsr,
     {"Did not get RING message", "Test can not be completed"},
     false,
     true,
     600000,
     "Did not get RING message"},
    {"mode1_ring_wait_ended_by_connect",
     1,
     {},
     {At(kAutoAnswer, 1, 1000, "\r\nCONNECT 19200\r\n")},
     kCtsDsr,
     {"Did not get RING message", "Test can not be completed"},
     false,
     true,
     0,
     "Did not get RING message"},
    {"mode1_no_second_ring",
     1,
     {},
     {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n")},
     kCtsDsr,
     {"Carrier Detect low after ring, expected.", "DSR high after ring, expected.",
      "CTS high after ring", "Did not get ring RING message 2, aborting test"},
     false,
     true,
     600000,
     "Did not get RING message 2"},
    {"mode1_ring_in_the_last_wait_of_the_loop",
     1,
     {},
     {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"), At(kAutoAnswer, 1, 7000, "\r\nRING\r\n"),
      At(kData, 31, 100, "\r\nRING\r\n")},
     kCtsDsr,
     {"Sending data message while answering, answering may stop. Message 30", "",
      "Did not get connected while sending data", "Got a ring",
      "Have configured system so that modem is known to connect on 4th ring",
      "Aborting test, please retry it"},
     false,
     true,
     0,
     "Modem answers on the 4th ring, please retry the test"},
    {"mode0_no_connect",
     0,
     {},
     {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n")},
     kCtsDsr,
     {"Got RING message", "Did not get connect message, aborting test"},
     false,
     true,
     601000,
     "Did not get connect message"},
    {"mode2_no_connect",
     2,
     {},
     {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n")},
     kCtsDsr,
     {"Got RING message", "Did not get connect message, aborting test"},
     false,
     true,
     601000,
     "Did not get connect message"},
    {"mode3_no_ring_no_connect",
     3,
     {},
     {},
     kCtsDsr,
     {"Did not get RING message", "Did not get connect message, aborting test"},
     false,
     true,
     1200000,
     "Did not get connect message"},
    {"mode3_d0_refused",
     3,
     {{"AT &D0", "\r\nERROR\r\n"}},
     {},
     kCtsDsr,
     {"I3 , ID string responded with ",
      "Modem did not support Ignore DTR (&D0) command, aborting "},
     false,
     true,
     0,
     "Modem did not support Ignore DTR (&D0), DTR left low"},
    {"caller_does_not_hang_up",
     0,
     {},
     {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"),
      At(kAutoAnswer, 1, 3000, "\r\nCONNECT 19200\r\n", kCarrier)},
     kCtsDsr,
     {"Got Connect message", "Carrier Detect high after answering, expected.",
      "DSR high after answering, expected.", "Sending Welcome String.",
      "Wating for other modem to hang up", "Modem did not hang up, or did not return no carrier",
      "Carrier Detect high after hang up, not expected. Waiting 5 seconds",
      "DSR high after hang up, expected.", "Carrier Detect high after wait, not expected.",
      "Base Test Version 1.00", "Test Finished, results copied to clipboard"},
     true,
     false,
     64000,
     "Modem did not hang up, or did not return no carrier"},
};

class FailureTest : public AnswerRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsWithItsRow) {
  const FailureCase& c = GetParam();
  UseScript(c.replies, c.events, c.status);
  classlib::TMenuItem* items[] = {form->Normal1, form->SendDataWhileAnswering1,
                                  form->AnswerwithLowDTR1, form->AnswerWithDTRignored1};
  items[c.mode]->Click();
  EXPECT_EQ(LastLines(c.lastLines.size()), c.lastLines);
  EXPECT_EQ(!Clipboard().empty(), c.copied);
  if (c.copied) {
    EXPECT_EQ(Clipboard(), CopiedPart());
  }
  EXPECT_EQ(form->Modem.PortOpen(), c.portOpenAfter);
  EXPECT_GE(platform::clock::NowMs(), c.minEndMs);
  // The status says how it ended, and that the port is still held (with
  // DTR low after a refused &D0) rather than "Idle".
  EXPECT_EQ(form->Modem.LastOutcome().kind, modem::OutcomeKind::Failed);
  EXPECT_EQ(form->Modem.LastOutcome().headline, c.headline);
  EXPECT_EQ(form->Status().State(), std::string("\u2718 Failed \u2013 ") + c.headline +
                                        (c.portOpenAfter ? " \u2013 port still open" : ""));
}

INSTANTIATE_TEST_SUITE_P(Rows, FailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AnswerRun, NoModemStopsAfterTheDetection) {
  UseScript({{"AT V1", ""}}, {}, kCtsDsr, /*detected=*/false);
  form->Normal1->Click();
  EXPECT_EQ(Log(), (Lines{"Detecting modem", "Modem NOT detected at 19200, Try again", "",
                          "No Modem detected stopping test"}));
  EXPECT_FALSE(form->Modem.PortOpen());
  EXPECT_TRUE(Clipboard().empty());
}

TEST_F(AnswerRun, RingLineRingsWhileTheTestWaits) {
  UseScript({}, {At(kAutoAnswer, 1, 1000, "", kCtsDsr | win::MS_RING_ON),
                 At(kAutoAnswer, 1, 1100, "\r\nRING\r\n"), At(kAutoAnswer, 1, 3000, "", kCtsDsr),
                 At(kAutoAnswer, 1, 4000, "\r\nCONNECT 19200\r\n", kCarrier),
                 At("Welcome", 1, 2000, "\r\nNO CARRIER\r\n", kCtsDsr)});
  form->RunAnswerTest(0);
  // The line report comes from inside the ring wait, before its result.
  const auto raised = std::find(Log().begin(), Log().end(), "Ring line raised");
  const auto ring = std::find(Log().begin(), Log().end(), "Got RING message");
  ASSERT_NE(ring, Log().end());
  EXPECT_LT(raised, ring);
  EXPECT_EQ(CountLines("Ring line raised"), 1u);
}

TEST_F(AnswerRun, CtsLowThroughoutSendsNoData) {
  UseScript({},
            {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"), At(kAutoAnswer, 1, 7000, "\r\nRING\r\n")},
            win::MS_DSR_ON);
  form->SendDataWhileAnswering1->Click();
  EXPECT_EQ(CountLines("Not sending data message, as CTS is low"), 1u);
  EXPECT_EQ(CountLines("Not send data message, as CTS is low"), 30u);
  const Lines tail = {"Not send data message, as CTS is low",
                      "",
                      "Did not get connected while sending data",
                      "Carrier Detect low after answering, not expected.",
                      "DSR high after answering, expected.",
                      "Sending Welcome String."};
  EXPECT_NE(std::search(Log().begin(), Log().end(), tail.begin(), tail.end()), Log().end());
  EXPECT_EQ(device->Written().find(kData), std::string::npos);
  EXPECT_EQ(LastLines(1), Lines{"Test Finished, results copied to clipboard"});
}

TEST_F(AnswerRun, RingInAnEarlierWaitOfTheLoopDoesNotAbort) {
  // Message 2's wait sees a RING and ends early; the loop goes on to 30.
  UseScript({}, {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"), At(kAutoAnswer, 1, 7000, "\r\nRING\r\n"),
                 At(kData, 3, 100, "\r\nRING\r\n")});
  form->RunAnswerTest(1);
  EXPECT_EQ(CountLines("Got a ring"), 0u);
  EXPECT_EQ(CountLines("Sending data message while answering, answering may stop. Message 30"), 1u);
  EXPECT_TRUE(form->ModemanswersonRing3->Checked == false);
  EXPECT_EQ(LastLines(1), Lines{"Test Finished, results copied to clipboard"});
}

TEST_F(AnswerRun, RingInTheLastWaitClearsTheRing3Mark) {
  UseScript({}, {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"), At(kAutoAnswer, 1, 7000, "\r\nRING\r\n"),
                 At(kData, 31, 100, "\r\nRING\r\n")});
  form->ModemanswersonRing3->Click();
  form->RunAnswerTest(1);
  EXPECT_FALSE(form->ModemanswersonRing3->Checked);
  EXPECT_EQ(LastLines(1), Lines{"Aborting test, please retry it"});
}

TEST_F(AnswerRun, OtherTextInTheLoopIsLoggedInHexAndOkEndsIt) {
  UseScript({}, {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"), At(kAutoAnswer, 1, 7000, "\r\nRING\r\n"),
                 At(kData, 2, 100, "xy\r\nOK\r\n")});
  form->RunAnswerTest(1);
  const Lines expected = {"Sending data message while answering, answering may stop. Message 1",
                          "Other info 78 79 0D 0A",
                          "",
                          "Did not get connected while sending data",
                          "Got OK message, modem returned to command mode",
                          "Carrier Detect low after answering, not expected."};
  EXPECT_NE(std::search(Log().begin(), Log().end(), expected.begin(), expected.end()), Log().end());
}

TEST_F(AnswerRun, AnswerDelayPausesBeforeTheLoop) {
  UseScript({}, {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"), At(kAutoAnswer, 1, 7000, "\r\nRING\r\n"),
                 At(kData, 2, 0, "\r\nNO CARRIER\r\n")});
  form->ModemTakes65secondstoanswerafterring->Click();
  form->RunAnswerTest(1);
  const Lines expected = {"Got RING message 2", "Waiting 6.5 seconds for phone to pick up",
                          "Sending data message while answering, answering may stop. Message 1"};
  EXPECT_NE(std::search(Log().begin(), Log().end(), expected.begin(), expected.end()), Log().end());
  EXPECT_EQ(LastLines(1), Lines{"Test Finished, results copied to clipboard"});
}

TEST_F(AnswerRun, ConnectBeforeAnyRing) {
  UseScript({}, {At(kAutoAnswer, 1, 1000, "\r\nCONNECT 19200\r\n", kCarrier),
                 At(kAutoAnswer, 1, 9000, "\r\nNO CARRIER\r\n", kCtsDsr)});
  form->RunAnswerTest(0);
  const Lines expected = {"Did not get RING message", "Got Connect message"};
  EXPECT_NE(std::search(Log().begin(), Log().end(), expected.begin(), expected.end()), Log().end());
  EXPECT_EQ(LastLines(1), Lines{"Test Finished, results copied to clipboard"});
}

struct HangUpCase {
  const char* name;
  std::optional<std::uint64_t> carrierDropsAfterGreetingMs;
  Lines hangUpLines;
};

const HangUpCase kHangUps[] = {
    {"carrier_low_at_once",
     1000,
     {"Carrier Detect low after hang up, expected.", "DSR high after hang up, expected."}},
    {"carrier_drops_within_five_seconds",
     5000,
     {"Carrier Detect high after hang up, not expected. Waiting 5 seconds",
      "DSR high after hang up, expected.", "Carrier Detect low after wait, expected."}},
    {"carrier_stays_high",
     std::nullopt,
     {"Carrier Detect high after hang up, not expected. Waiting 5 seconds",
      "DSR high after hang up, expected.", "Carrier Detect high after wait, not expected."}},
};

class HangUpTest : public AnswerRun, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, CarrierCheckAfterHangUp) {
  // NO CARRIER 2 s after the greeting; the check comes 1 s later.
  std::vector<Event> events = {At(kAutoAnswer, 1, 1000, "\r\nRING\r\n"),
                               At(kAutoAnswer, 1, 3000, "\r\nCONNECT 19200\r\n", kCarrier),
                               At("Welcome", 1, 2000, "\r\nNO CARRIER\r\n")};
  const HangUpCase& c = GetParam();
  if (c.carrierDropsAfterGreetingMs) {
    events.push_back(At("Welcome", 1, *c.carrierDropsAfterGreetingMs, "", kCtsDsr));
  }
  UseScript({}, events);
  form->RunAnswerTest(0);
  Lines expected = {"Modem Hung Up"};
  expected.insert(expected.end(), c.hangUpLines.begin(), c.hangUpLines.end());
  expected.push_back("Base Test Version 1.00");
  expected.push_back("Test Finished, results copied to clipboard");
  Lines tail = LastLines(expected.size() + 1);
  // A "CD line lowered" report may stand anywhere in between.
  tail.erase(std::remove(tail.begin(), tail.end(), "CD line lowered"), tail.end());
  tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(expected.size()));
  EXPECT_EQ(tail, expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, HangUpTest, ::testing::ValuesIn(kHangUps),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(AnswerRun, NormalRunAfterLowDtrRunSendsResetWithDtrLow) {
  UseScript({}, {At(kAutoAnswer, 2, 1000, "\r\nRING\r\n"),
                 At(kAutoAnswer, 2, 3000, "\r\nCONNECT 19200\r\n", kCarrier),
                 At("Welcome", 1, 2000, "\r\nNO CARRIER\r\n", kCtsDsr)});
  form->AnswerwithLowDTR1->Click();  // no call: ends after 1200 s, port open, DTR low
  form->Normal1->Click();
  ASSERT_EQ(LastLines(1), Lines{"Test Finished, results copied to clipboard"});
  const auto commands = scripted->Commands();
  ASSERT_EQ(commands.size(), 8u);
  const char* lines[] = {"AT Z", "AT E0", "AT I3", "AT S0=3", "AT Z", "AT E0", "AT I3", "AT S0=3"};
  const bool dtr[] = {true, true, true, false, false, false, false, true};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    EXPECT_EQ(commands[i].line, lines[i]) << i;
    EXPECT_EQ(commands[i].dtr, dtr[i]) << i;
  }
}

}  // namespace
}  // namespace answerprobe::testing_support
