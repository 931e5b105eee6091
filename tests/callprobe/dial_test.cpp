// The Modem Dial window and its dial, against a simulated modem calling the
// simulated answering service, or against a scripted modem for the replies
// a simulation does not give on demand.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "callprobe/callprobe_main.h"
#include "tests/support/program_fixture.h"

namespace callprobe {
namespace {

using Lines = std::vector<std::string>;
using Event = testsupport::ScriptedModem::Event;
using testsupport::kCom1;
using testsupport::kCtsDsr;

class DialRun : public testsupport::ProgramTest<TMain_Form> {
 protected:
  /// A simulated modem of `personality` on COM1 and the answering service
  /// at the default number.
  void UseSim(const char* personality, sim::ServiceOptions service = {}) {
    WithExchange([&](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber, service);
      ex.AddModem("COM1", *sim::FindPersonality(personality), "100");
    });
    ConnectSim(kCom1, "COM1");
  }
  /// A scripted modem on COM1 (every command "OK" unless `replies` says).
  void UseScript(std::map<std::string, std::string> replies, std::vector<Event> events = {}) {
    UseScriptedModem(std::move(replies), std::move(events));
  }
};

// The whole log of a successful first dial, the same for the scripted and the simulated modem. The
// first two lines come from the detection; TwoDialsInARowDetectOnce skips them with begin() + 2,
// so they must stay in front.
const Lines kConnected = {"Detecting modem",
                          "Modem detected at 19200",
                          "Initing Phone",
                          "Dialing 15555550100",
                          "Carrier Detect low before calling, expected.",
                          "Dialed and Connected",
                          "Carrier Detect high after calling, expected",
                          "Got Welcome message from server",
                          "Hang up, takes upto 15 seconds",
                          "Did return to command mode",
                          "Phone hung up, without reply. This is not a problem",
                          "Dialer Version 1.00"};

TEST_F(DialRun, PhoneNumberFromTheInputBox) {
  EXPECT_EQ(form->Modem.PhoneNumber, "15555550100");
  backend->InputAnswers.push_back({true, "200"});
  form->N1->Click();
  EXPECT_EQ(form->Modem.PhoneNumber, "200");
  form->N1->Click();  // Cancel keeps it
  EXPECT_EQ(form->Modem.PhoneNumber, "200");
  ASSERT_EQ(backend->InputBoxes.size(), 2u);
  EXPECT_EQ(backend->InputBoxes[0].caption, "Enter Phone Number");
  EXPECT_EQ(backend->InputBoxes[0].text, "Phone Number");
  EXPECT_EQ(backend->InputBoxes[1].value, "200");
}

// A number that would end the dial command and run the rest as commands is
// refused with a message box; the number and the modem stay as they were.
TEST_F(DialRun, PhoneNumberThatIsNoDialStringIsRefused) {
  backend->InputAnswers.push_back({true, "200\rAT S0=1 &W"});
  form->N1->Click();
  EXPECT_EQ(form->Modem.PhoneNumber, "15555550100");
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].caption, "Enter Phone Number");
  EXPECT_NE(backend->MessageBoxes[0].text.find("not a dial character"), std::string::npos);
}

TEST_F(DialRun, ConnectedWithWelcomeScripted) {
  UseScript({{"AT V1", "\r\nOK\r\n"}, {"ATDT 15555550100", ""}, {"AT H0", "\r\nOK\r\n"}},
            {{"ATDT", 1, 7000, "\r\nCONNECT 19200\r\n", kCtsDsr | win::MS_RLSD_ON},
             {"ATDT", 1, 8000, "Welcome", {}},
             {"+++", 1, 1000, "\r\nOK\r\n", {}},
             {"AT H0", 1, 0, "", kCtsDsr}});
  form->Test1->Click();
  EXPECT_EQ(Log(), kConnected);
  EXPECT_TRUE(form->Modem.PortOpen());  // left open
}

// The simulated answering service: its "Welcome", 1 s after CONNECT, arrives
// within the 5 s pause after the connect wait.
TEST_F(DialRun, ConnectedWithWelcome) {
  UseSim("standard");
  form->Test1->Click();
  EXPECT_EQ(Log(), kConnected);
  EXPECT_TRUE(form->Modem.PortOpen());  // left open
  EXPECT_TRUE(backend->ClipboardText().empty());
}

TEST_F(DialRun, TwoDialsInARowDetectOnce) {
  std::vector<Event> events;
  for (int n : {1, 2}) {
    events.push_back({"ATDT", n, 7000, "\r\nCONNECT 19200\r\n", kCtsDsr | win::MS_RLSD_ON});
    events.push_back({"ATDT", n, 8000, "Welcome", {}});
    events.push_back({"+++", n, 1000, "\r\nOK\r\n", {}});
    events.push_back({"AT H0", n, 0, "", kCtsDsr});
  }
  UseScript({{"ATDT 15555550100", ""}}, events);
  form->Test1->Click();
  form->Test1->Click();
  EXPECT_EQ(Log(), Lines(kConnected.begin() + 2, kConnected.end()));
  EXPECT_EQ(device->OpenCount(), 3);  // the detection, then each dial
  std::size_t detections = 0;
  for (const auto& c : scripted->Commands()) detections += c.line == "AT V1" ? 1 : 0;
  EXPECT_EQ(detections, 1u);
}

TEST_F(DialRun, WelcomeAfterThePauseIsTooLate) {
  sim::ServiceOptions late;
  late.greetingDelayMs = 6000;  // CONNECT, then the 5 s pause, then Welcome
  UseSim("standard", late);
  form->Test1->Click();
  const Lines expected = {"Dialed and Connected", "Carrier Detect high after calling, expected",
                          "Did not get Welcome message from server",
                          "Hang up, takes upto 15 seconds"};
  EXPECT_NE(std::search(Log().begin(), Log().end(), expected.begin(), expected.end()), Log().end());
  EXPECT_EQ(Log().back(), "Dialer Version 1.00");
}

// One way for a dial to fail. `name` becomes part of the test's name, so it has to be unique and
// made of letters, digits and underscores. `minEndMs` is the earliest virtual time at which the
// click may return.
struct FailedDial {
  const char* name;
  std::map<std::string, std::string> replies;
  std::vector<Event> events;
  const char* line;
  std::uint64_t minEndMs;
};

// An empty ATDT reply means silence. With an event, NO CARRIER ends it at 20000 ms; with none, the
// dial has to wait out its full 90000 ms. ERROR comes as a direct reply, so its lower bound is 0.
const FailedDial kFailedDials[] = {
    {"no_carrier",
     {{"ATDT 15555550100", ""}},
     {{"ATDT", 1, 20000, "\r\nNO CARRIER\r\n", {}}},
     "Dialed, no carrier, try again",
     20000},
    {"error", {{"ATDT 15555550100", "\r\nERROR\r\n"}}, {}, "Dial returned error, try again", 0},
    {"time_out", {{"ATDT 15555550100", ""}}, {}, "Dial timed out, Check cables", 90000},
};

class FailedDialTest : public DialRun, public ::testing::WithParamInterface<FailedDial> {};

TEST_P(FailedDialTest, LogsTheOutcomeAndDoesNotHangUp) {
  const FailedDial& c = GetParam();
  UseScript(c.replies, c.events);
  // Set by hand to skip the detection, which is why the expected log begins at "Initing Phone".
  form->Modem.DetectedAt19200 = true;
  form->Test1->Click();
  EXPECT_EQ(Log(),
            (Lines{"Initing Phone", "Dialing 15555550100",
                   "Carrier Detect low before calling, expected.", c.line, "Dialer Version 1.00"}));
  // "+++" is the escape to command mode that starts a hang-up; without a connection it must not be
  // sent.
  EXPECT_EQ(device->Written().find("+++"), std::string::npos);
  EXPECT_GE(platform::clock::NowMs(), c.minEndMs);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, FailedDialTest, ::testing::ValuesIn(kFailedDials),
                         [](const auto& p) { return std::string(p.param.name); });

// A busy line: the modem says BUSY, which ends no wait, so the dial still
// waits out its time-out and logs what the dial's rule says; the headline
// (and so the status, the title and --result) says what the modem said, and when.
TEST_F(DialRun, ABusyLineIsNamedInTheHeadlineWithItsTime) {
  UseSim("standard");
  sim->With([](sim::Exchange& ex) {
    sim::Modem& other = ex.AddModem("OTHER", *sim::FindPersonality("standard"), "700");
    other.SetDtr(true);
    other.FromComputer("ATH1\r");  // off the hook: a caller hears busy
    return 0;
  });
  form->Modem.PhoneNumber = "700";
  form->Test1->Click();
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[Log().size() - 2], "Dial timed out, Check cables");
  const modem::Outcome& outcome = form->Modem.LastOutcome();
  EXPECT_EQ(outcome.kind, modem::OutcomeKind::Failed);
  EXPECT_EQ(outcome.headline,
            "Line busy (the modem said BUSY after 4 s): the number is in use; try again later, "
            "or check the number");
  EXPECT_NE(form->TitleDetail.find("Line busy (the modem said BUSY after 4 s)"), std::string::npos)
      << form->TitleDetail;
}

TEST_F(DialRun, NextelPhoneInvertsTheResetCommand) {
  UseScript({{"ATDT 15555550100", "\r\nERROR\r\n"}});
  form->Modem.DetectedAt9600 = true;
  form->Test1->Click();
  form->N3->Click();
  ASSERT_TRUE(form->N3->Checked);
  form->Test1->Click();
  form->N3->Click();
  form->Test1->Click();
  std::vector<std::string> resets;
  for (const auto& c : scripted->Commands()) {
    if (c.line.rfind("ATZ", 0) == 0) resets.push_back(c.line);
  }
  EXPECT_EQ(resets, (Lines{"ATZ0", "ATZ", "ATZ0"}));
  EXPECT_EQ(device->OpenCount(), 3);
}

TEST_F(DialRun, NoModem) {
  UseScript({{"AT V1", ""}});
  form->Test1->Click();
  EXPECT_EQ(Log(), (Lines{"Detecting modem", "Modem NOT detected at 19200, Try again", "",
                          "No Modem detected stopping test"}));
  EXPECT_FALSE(form->Modem.PortOpen());
}

}  // namespace
}  // namespace callprobe
