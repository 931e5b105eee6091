// The Phone Check and the bearer run against every gsm personality of the
// simulated modems (and a plain modem), on the virtual clock: each gives
// the outcome and headline sim/README.md documents for it, in the calling
// window (Modem Dial) and the answering one (Modem Answer).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "callprobe/callprobe_main.h"
#include "classlib/classlib.h"
#include "modem/phone_check.h"
#include "modem/phone_findings.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/support/case_name.h"

namespace {

using modem::Outcome;
using modem::OutcomeKind;
const char* kCom1 = "\\\\.\\COM1";

enum class Side { Calling, Answering };

class PhoneRun {
 public:
  PhoneRun(Side side, const std::string& personality) {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    sim.With([&](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber, {});
      ex.AddModem("COM1", *sim::FindPersonality(personality), "100");
      return 0;
    });
    platform::RegisterDevice(kCom1, [this] { return sim.MakeTransport("COM1"); });
    if (side == Side::Calling) {
      form = std::make_unique<callprobe::TMain_Form>();
    } else {
      form = std::make_unique<answerprobe::TMain_Form>();
    }
    classlib::Application->SetMainForm(form.get());
  }
  ~PhoneRun() {
    form->Modem.ClosePort();
    form.reset();
    platform::UnregisterDevice(kCom1);
    classlib::Application->Reset();
  }
  /// Clicks Phone › `item` and returns the test's outcome.
  const Outcome& Click(const char* item) {
    classlib::TMenuItem* command = form->Menu.FindByPath(std::string("Phone/") + item);
    EXPECT_NE(command, nullptr) << item;
    if (command != nullptr) command->Click();
    return form->Modem.LastOutcome();
  }
  bool Logged(const std::string& line) const {
    const std::vector<std::string>& log = form->Modem.LogLines().Lines();
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  sim::SimExchange sim;
  std::unique_ptr<forms::TModemForm> form;
};

struct CheckCase {
  const char* name;
  Side side;
  const char* personality;
  OutcomeKind kind;
  const char* headline;
  std::optional<const char*> pin = std::nullopt;  // the answer to the masked box
};

const CheckCase kChecks[] = {
    {"ready", Side::Calling, "gsm", OutcomeKind::Passed, "Ready for data calls on SIM Mobile"},
    {"ready_answering", Side::Answering, "gsm", OutcomeKind::Passed,
     "Ready for data calls; calls from a landline come as voice until AT+CSNS=4"},
    {"no_sim", Side::Calling, "gsm-no-sim", OutcomeKind::Failed, "No SIM in the module"},
    {"pin_not_given", Side::Calling, "gsm-pin", OutcomeKind::Failed, "SIM needs its PIN"},
    {"pin_given", Side::Calling, "gsm-pin", OutcomeKind::Passed,
     "Ready for data calls on SIM Mobile", "1234"},
    {"pin_refused", Side::Calling, "gsm-pin", OutcomeKind::Failed,
     "SIM refused the PIN: 2 tries left", "0000"},
    {"puk", Side::Calling, "gsm-puk", OutcomeKind::Failed, "SIM needs its PUK"},
    {"searching", Side::Calling, "gsm-searching", OutcomeKind::Failed, "Not registered: searching"},
    {"denied", Side::Calling, "gsm-denied", OutcomeKind::Failed, "Not registered: denied"},
    {"roaming", Side::Calling, "gsm-roaming", OutcomeKind::Passed,
     "Ready for data calls, roaming on SIM Roam"},
    {"weak", Side::Calling, "gsm-weak", OutcomeKind::Failed,
     "Signal \u2212107 dBm: too weak for a data call"},
    {"roaming_and_weak", Side::Calling, "gsm-roaming+gsm-weak", OutcomeKind::Failed,
     "Signal \u2212107 dBm: too weak for a data call"},
    // Without a number the check dials nothing: the subscription shows in
    // the bearer run only.
    {"no_data", Side::Calling, "gsm-no-data", OutcomeKind::Passed,
     "Ready for data calls on SIM Mobile"},
    {"v110_only", Side::Calling, "gsm-v110-only", OutcomeKind::Passed,
     "Ready for data calls on SIM Mobile"},
    {"lte_only", Side::Calling, "gsm-lte-only", OutcomeKind::Failed,
     "No circuit-switched registration: LTE only, no data calls"},
    {"ceer_text", Side::Calling, "gsm-ceer-text", OutcomeKind::Passed,
     "Ready for data calls on SIM Mobile"},
    {"ceer_numeric", Side::Calling, "gsm-ceer-numeric", OutcomeKind::Passed,
     "Ready for data calls on SIM Mobile"},
    {"no_csns_answering", Side::Answering, "gsm-no-csns", OutcomeKind::Failed,
     "Calls from a landline will be taken as voice: set AT+CSNS=4"},
    {"no_csns_calling", Side::Calling, "gsm-no-csns", OutcomeKind::Passed,
     "Ready for data calls on SIM Mobile"},
    {"plain_modem", Side::Calling, "standard", OutcomeKind::Passed, modem::kNotAPhoneHeadline},
    {"plain_modem_answering", Side::Answering, "standard", OutcomeKind::Passed,
     modem::kNotAPhoneHeadline},
};

class PhoneCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(PhoneCheckTable, GivesTheDocumentedOutcome) {
  const CheckCase& c = GetParam();
  PhoneRun run(c.side, c.personality);
  if (c.pin) run.backend->SecretAnswers.push_back({true, *c.pin});
  const Outcome outcome = run.Click("Phone Check");
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(outcome.headline, c.headline);
  // The findings travel with the outcome; a plain modem has none to tell.
  ASSERT_NE(outcome.phone, nullptr);
  EXPECT_EQ(outcome.phone->phone, std::string(c.personality) != "standard");
  EXPECT_EQ(run.backend->SecretBoxes.size(),
            std::string(c.personality) == "gsm-pin" ? 1u : 0u);  // one try, never two
  EXPECT_TRUE(outcome.phone->bearers.empty());                   // no number given: no dial
}

INSTANTIATE_TEST_SUITE_P(Personalities, PhoneCheckTable, ::testing::ValuesIn(kChecks),
                         testsupport::CaseName<CheckCase>);

TEST(PhoneCheck, ReadsTheModuleInPlainWords) {
  PhoneRun run(Side::Answering, "gsm");
  run.Click("Phone Check");
  for (const char* line :
       {"Errors in words: on (AT+CMEE=2)", "Manufacturer: SIM Wireless", "Model: SIM-GSM 900/1800",
        "SIM: ready", "Signal: \u221273 dBm, good", "Registration for calls: home",
        "Operator: SIM Mobile", "Bearer set: AT+CBST=7,0,1",
        "Calls from a landline: taken as voice (AT+CSNS=0); the module offers AT+CSNS=4",
        "Incoming calls ring as RING, without the kind of call (AT+CRC=0)"}) {
    EXPECT_TRUE(run.Logged(line)) << line;
  }
  EXPECT_EQ(run.form->Modem.ModemIdentity(), "SIM Wireless SIM-GSM 900/1800 R01.02");
  // The answering side has no bearer run.
  EXPECT_EQ(run.form->Menu.FindByPath("Phone/Which Bearer Works"), nullptr);
}

TEST(PhoneCheck, ARefusedPinIsNeverTriedAgain) {
  PhoneRun run(Side::Calling, "gsm-pin");
  run.backend->SecretAnswers.push_back({true, "0000"});
  run.backend->SecretAnswers.push_back({true, "1234"});
  run.Click("Phone Check");
  EXPECT_TRUE(run.Logged("SIM PIN: 3 tries left"));
  EXPECT_TRUE(run.Logged("SIM PIN: refused (incorrect password), 2 tries left; not tried again"));
  ASSERT_EQ(run.backend->SecretBoxes.size(), 1u);
  EXPECT_EQ(run.backend->SecretBoxes[0].text, "The SIM's PIN (one try; 3 tries left)");
  EXPECT_EQ(run.backend->SecretAnswers.size(), 1u);  // the right PIN was never asked for
  EXPECT_EQ(run.form->Modem.LastOutcome().phone->pinTriesLeft, 2);
}

struct BearerCase {
  const char* name;
  const char* personality;
  OutcomeKind kind;
  const char* headline;
  const char* recommended;
};

const BearerCase kBearerRuns[] = {
    {"ready", "gsm", OutcomeKind::Passed, "Use AT+CBST=7,0,1", "AT+CBST=7,0,1"},
    {"v110_only", "gsm-v110-only", OutcomeKind::Passed, "Use AT+CBST=71,0,1", "AT+CBST=71,0,1"},
    {"no_data", "gsm-no-data", OutcomeKind::Failed,
     "Data calls are not on this SIM's subscription (cause 50)", ""},
    {"no_data_cause_in_words", "gsm-no-data+gsm-ceer-text", OutcomeKind::Failed,
     "Data calls are not on this SIM's subscription (cause 50)", ""},
    {"no_data_cause_as_number", "gsm-no-data+gsm-ceer-numeric", OutcomeKind::Failed,
     "Data calls are not on this SIM's subscription (cause 50)", ""},
    {"plain_modem", "standard", OutcomeKind::Passed, modem::kNotAPhoneHeadline, ""},
};

class BearerTable : public ::testing::TestWithParam<BearerCase> {};

TEST_P(BearerTable, NamesTheBearerOrTheCause) {
  const BearerCase& c = GetParam();
  PhoneRun run(Side::Calling, c.personality);
  const Outcome outcome = run.Click("Which Bearer Works");
  EXPECT_EQ(outcome.kind, c.kind);
  EXPECT_EQ(outcome.headline, c.headline);
  ASSERT_NE(outcome.phone, nullptr);
  EXPECT_EQ(outcome.phone->recommended, c.recommended);
  if (outcome.phone->phone) {
    // Every bearer offered was dialled, and the one set at the start is back.
    EXPECT_EQ(outcome.phone->bearers.size(), 6u);
    EXPECT_TRUE(run.Logged("Bearer put back: AT+CBST=7,0,1"));
  }
}

INSTANTIATE_TEST_SUITE_P(Personalities, BearerTable, ::testing::ValuesIn(kBearerRuns),
                         testsupport::CaseName<BearerCase>);

TEST(BearerRun, EachFailedDialGetsItsCause) {
  PhoneRun run(Side::Calling, "gsm-v110-only");
  const Outcome outcome = run.Click("Which Bearer Works");
  ASSERT_NE(outcome.phone, nullptr);
  const std::vector<modem::BearerTry>& tried = outcome.phone->bearers;
  ASSERT_EQ(tried.size(), 6u);
  EXPECT_EQ(tried[0].cbst, "7,0,1");
  EXPECT_FALSE(tried[0].connected);
  EXPECT_EQ(tried[0].cause, 58);
  EXPECT_EQ(tried[0].causeWords, "Bearer capability not presently available");
  EXPECT_EQ(tried[1].cbst, "71,0,1");
  EXPECT_TRUE(tried[1].connected);
  EXPECT_EQ(tried[1].cause, std::nullopt);
  EXPECT_TRUE(run.Logged("  cause 58: Bearer capability not presently available"));
  EXPECT_TRUE(
      run.Logged("Bearer 71,0,1 (9600 V.110, non-transparent): connected, and the far "
                 "end said Welcome"));
}

// A stop in the middle of the bearer run still puts the bearer back, with a
// wait that runs to its end, and the call it cut short is hung up first.
TEST(BearerRun, AStopStillPutsTheBearerBack) {
  PhoneRun run(Side::Calling, "gsm-v110-only");
  struct StopAt : modem::SessionObserver {
    void StepStarted(const std::string& step) override {
      if (step == "Hang up") classlib::Application->Terminate();
    }
  } stop;
  run.form->Modem.AddObserver(&stop);
  const Outcome outcome = run.Click("Which Bearer Works");
  run.form->Modem.RemoveObserver(&stop);
  EXPECT_EQ(outcome.kind, OutcomeKind::Stopped);
  EXPECT_EQ(outcome.headline, "during Hang up");
  const std::vector<std::string>& log = run.form->Modem.LogLines().Lines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Bearer put back: AT+CBST=7,0,1");
  EXPECT_FALSE(run.form->Modem.ReadCD());  // no call left up
}

}  // namespace
