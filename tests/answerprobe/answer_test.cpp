// The answer test in its four modes against a simulated modem answering a
// simulated caller through the exchange, each through to its report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "classlib/view.h"
#include "tests/answerprobe/fixture.h"

namespace answerprobe::testing_support {
namespace {

using Lines = std::vector<std::string>;

const Lines kUpToTheFirstRing(const char* banner) {
  return {"Detecting modem",
          "Modem detected at 19200",
          "",
          banner,
          "",
          "Modem Reseting",
          "Modem Reset",
          "",
          "",
          "E0, No echo, responded OK",
          "I3 , ID string responded with ",  // ReplyText: CR LF, the identity, CR LF
          "SIM-33600 data/fax modem",
          "",
          ""};
}

const Lines kBeforeAnswering = {"Carrier Detect low before answering, expected.",
                                "DSR high before answering, expected.",
                                "CTS high before answering",
                                "",
                                "Auto answer setting accepted, expected",
                                "Check modem screen/led's for indication of auto answer mode",
                                "Waiting for connection (10 minute time out)",
                                ""};

const Lines kAfterAnsweringToTheEnd = {"Carrier Detect high after answering, expected.",
                                       "DSR high after answering, expected.",
                                       "Sending Welcome String.",
                                       "Wating for other modem to hang up",
                                       "CD line lowered",
                                       "Modem Hung Up",
                                       "Carrier Detect low after hang up, expected.",
                                       "DSR high after hang up, expected.",
                                       "Base Test Version 1.00",
                                       "Test Finished, results copied to clipboard"};

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(AnswerRun, NormalModeAnswersGreetsAndReports) {
  UseSim("standard");
  Call(5000, 40000);
  form->Normal1->Click();
  EXPECT_EQ(Log(), Concat({kUpToTheFirstRing("Normal Test"),
                           kBeforeAnswering,
                           // A modem raises RI before "RING" and CD before "CONNECT".
                           {"Ring line raised", "Got RING message", "Ring line raised",
                            "Ring line raised", "CD line raised", "Got Connect message"},
                           kAfterAnsweringToTheEnd}));
  EXPECT_EQ(Clipboard(), CopiedPart());
  EXPECT_EQ(Clipboard().find("Test Finished"), std::string::npos);
  EXPECT_FALSE(form->Modem.PortOpen());
  // Caller hung up at 40 s; NO CARRIER 1.4 s later (seen at the poll after
  // the carrier's fall), then 1 s and 3 s of pauses.
  EXPECT_EQ(platform::clock::NowMs(), 45410u);
}

struct ModeCase {
  const char* name;
  std::uint8_t mode;
  const char* personality;
  std::optional<std::uint64_t> hangUpAtMs;
  Lines expectedInOrder;  // lines that must appear in this order (others may lie between)
  Lines lastLines;
  bool copied;
  bool portOpenAfter;
  // The mode that "It is common to fail" is informational, not failed.
  modem::OutcomeKind outcome;
};

const ModeCase kModes[] = {
    {"mode1_phone_connects_while_sending",
     1,
     "phone",
     80000,
     {"Sending Data on ring Test", "Error Reseting modem!!", "Got RING message",
      "Sending data message while ringing, this may stop phone answering.",
      "Carrier Detect low after ring, expected.", "DSR high after ring, expected.",
      "CTS high after ring", "Got RING message 2",
      "Sending data message while answering, answering may stop. Message 1",
      "Sending data message while answering, answering may stop. Message 21", "",
      "Got Connected while sending data", "Carrier Detect high after answering, expected.",
      "Sending Welcome String.", "Modem Hung Up"},
     {"Base Test Version 1.00", "Test Finished, results copied to clipboard"},
     true,
     false,
     modem::OutcomeKind::Passed},
    {"mode1_standard_gives_no_carrier_in_the_loop",
     1,
     "standard",
     60000,
     {"Got RING message", "Got RING message 2",
      "Sending data message while answering, answering may stop. Message 9", "",
      "Did not get connected while sending data"},
     {"Got No Carrier while sending data",
      "Got NO CARRIER message, confirm that the normal answer works then try test again.",
      "  It is common to fail this test.",
      "  Is &S5 supported? If not a CD (modem) to RTS (receiver) cable cable is needed",
      "Base Test Version 1.00", "Test Finished, results copied to clipboard"},
     true,
     true,
     modem::OutcomeKind::Informational},
    {"mode2_dtr_ignoring_modem_connects",
     2,
     "ignore-dtr",
     40000,
     {"Answering with DTR low test", "Got RING message", "Got Connect message",
      "Carrier Detect high after answering, expected.", "Modem Hung Up"},
     {"Base Test Version 1.00", "Test Finished, results copied to clipboard"},
     true,
     false,
     modem::OutcomeKind::Passed},
    {"mode2_standard_modem_never_answers_with_dtr_low",
     2,
     "standard",
     std::nullopt,
     {"Answering with DTR low test", "Got RING message"},
     {"Did not get connect message, aborting test"},
     false,
     true,
     modem::OutcomeKind::Failed},
    {"mode3_accepted_d0_connects",
     3,
     "ignore-dtr",
     40000,
     {"DTR Ignored Test", "I3 , ID string responded with ", "Ignore DTR command supported.",
      "Carrier Detect low before answering, expected.", "Got RING message", "Got Connect message",
      "Modem Hung Up"},
     {"Base Test Version 1.00", "Test Finished, results copied to clipboard"},
     true,
     false,
     modem::OutcomeKind::Passed},
    {"mode3_refused_d0_aborts",
     3,
     "ignore-dtr+no-d0",
     std::nullopt,
     {"DTR Ignored Test", "E0, No echo, responded OK"},
     {"Modem did not support Ignore DTR (&D0) command, aborting "},
     false,
     true,
     modem::OutcomeKind::Failed},
};

class ModeTest : public AnswerRun, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, RunsThroughToItsReport) {
  const ModeCase& c = GetParam();
  UseSim(c.personality);
  Call(5000, c.hangUpAtMs);
  const modem::Outcome outcome = form->RunAnswerTest(c.mode);

  auto at = Log().begin();
  for (const std::string& line : c.expectedInOrder) {
    at = std::find(at, Log().end(), line);
    ASSERT_NE(at, Log().end()) << "missing or out of order: \"" << line << "\"";
    ++at;
  }
  EXPECT_EQ(LastLines(c.lastLines.size()), c.lastLines);
  EXPECT_EQ(!Clipboard().empty(), c.copied);
  if (c.copied) {
    EXPECT_EQ(Clipboard(), CopiedPart());
  }
  EXPECT_EQ(form->Modem.PortOpen(), c.portOpenAfter);
  EXPECT_EQ(outcome.kind, c.outcome) << outcome.headline;
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(kModes),
                         [](const auto& p) { return std::string(p.param.name); });

// The mode whose log calls its NO CARRIER common reads as informational in
// the window: its own mark and a neutral colour in the status and the title,
// not the failure's cross and red.
TEST_F(AnswerRun, TheCommonNoCarrierOfSendDataReadsInformationalInTheWindow) {
  UseSim("standard");
  Call(5000, 60000);
  form->Menu.FindByPath("Wait For Connection/Send Data While Answering")->Click();
  const std::string state =
      "\u2139 Informational \u2013 Got NO CARRIER while sending data \u2013 port still open";
  EXPECT_EQ(form->StatusBar.Panels.back(), state);
  EXPECT_EQ(form->StatusBar.Tone, classlib::TStatusBar::TTone::Info);
  EXPECT_NE(classlib::view::Title(*form).find(state), std::string::npos)
      << classlib::view::Title(*form);
  const auto colour = classlib::view::ToneColour(form->StatusBar.Tone);
  ASSERT_TRUE(colour.has_value());
  EXPECT_NE(*colour, classlib::view::ToneColour(classlib::TStatusBar::TTone::Bad));
  using Kind = classlib::view::StatusPiece::Kind;
  EXPECT_EQ(classlib::view::StatusPieces(state).front().kind, Kind::Info);
}

// The DTR Ignored test's headline tells a refused AT &D0 from one the modem
// never answered: a standard modem takes no command while DTR is low.
struct IgnoreDtrCase {
  const char* personality;
  const char* headline;
};

class IgnoreDtrHeadline : public AnswerRun, public ::testing::WithParamInterface<IgnoreDtrCase> {};

TEST_P(IgnoreDtrHeadline, TellsErrorFromNoReply) {
  UseSim(GetParam().personality);
  form->AnswerWithDTRignored1->Click();
  EXPECT_EQ(form->Modem.LastOutcome().headline, GetParam().headline);
  EXPECT_EQ(Log().back(), "Modem did not support Ignore DTR (&D0) command, aborting ");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IgnoreDtrHeadline,
    ::testing::Values(
        IgnoreDtrCase{"ignore-dtr+no-d0", "Modem did not support Ignore DTR (&D0), DTR left low"},
        IgnoreDtrCase{
            "standard",
            "No reply to AT &D0 with DTR low: the modem may ignore commands while DTR is low"}),
    [](const auto& p) {
      std::string name = p.param.personality;
      for (char& c : name)
        if (c == '-' || c == '+') c = '_';
      return name;
    });

TEST_F(AnswerRun, RefusedIgnoreDtrLeavesDtrLowAndNoAutoAnswer) {
  UseSim("ignore-dtr+no-d0");
  form->AnswerWithDTRignored1->Click();
  EXPECT_TRUE(form->Modem.PortOpen());
  EXPECT_EQ(form->Modem.PortSettings().FlowControl().ControlDtr(), serial::dtrDisable);
  bool dtr = true;
  int s0 = -1;
  sim->With([&](sim::Exchange& ex) {
    dtr = ex.FindModem("COM1")->Dtr();
    s0 = ex.FindModem("COM1")->Active().s[0];
    return 0;
  });
  EXPECT_FALSE(dtr);
  EXPECT_EQ(s0, 0);  // "AT S0=3" was never sent
}

TEST_F(AnswerRun, NormalRunAfterLowDtrRunResetsWithDtrLow) {
  // A standard modem ignores commands while DTR is low, so the second run's
  // reset, echo and identity commands go unanswered until the run raises DTR.
  UseSim("standard");
  form->RunAnswerTest(2);  // ends after 1200 s without a call
  ASSERT_EQ(LastLines(1), Lines{"Did not get connect message, aborting test"});
  Call(platform::clock::NowMs() + 10000, platform::clock::NowMs() + 50000);
  form->RunAnswerTest(0);
  auto at = std::find(Log().begin(), Log().end(), "Normal Test");
  ASSERT_NE(at, Log().end());
  EXPECT_EQ(Lines(at, at + 10),
            (Lines{"Normal Test", "", "Modem Reseting", "Error Reseting modem!!", "", "",
                   "E0, No Echo, not supported", "I3 , ID string not supported",
                   "Carrier Detect low before answering, expected.",
                   "DSR high before answering, expected."}));
  EXPECT_EQ(LastLines(1), Lines{"Test Finished, results copied to clipboard"});
}

}  // namespace
}  // namespace answerprobe::testing_support
